/*
 * Checks the JSON forms of two error-detail messages and the two regular expressions used to split
 * camel-case names. TargetInfo writes its numeric code as a status name and reads names back to
 * numbers. FieldInfo maps keys to lists of strings and merges what it reads into what it already
 * holds. A failed decode returns the JSON library's exception text and leaves the message
 * untouched.
 */
#include "errdetails/errdetails.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "collection/camel_case.h"

namespace {

// Builds a TargetInfo from its three fields.
atlas::rpc::TargetInfo Target(int code, const std::string& message, const std::string& target) {
  atlas::rpc::TargetInfo t;
  t.set_code(code);
  t.set_message(message);
  t.set_target(target);
  return t;
}

TEST(TargetInfo, JsonForm) {
  struct MarshalCase {
    atlas::rpc::TargetInfo info;
    std::string json;
  };
  const MarshalCase marshals[] = {
      {Target(12, "", "id"), R"({"code":"NOT_IMPLEMENTED","target":"id"})"},
      {Target(0, "", ""), R"({"code":"OK"})"},
      {Target(99, "", ""), R"({"code":"99"})"},
      {Target(-1, "m", ""), R"({"code":"-1","message":"m"})"},
      {Target(5, "a<b & c>d", "x\"y\\"),
       R"({"code":"NOT_FOUND","message":"a\u003cb \u0026 c\u003ed","target":"x\"y\\"})"},
      {Target(16, "é\n\x7f", "\xff"),
       "{\"code\":\"UNAUTHENTICATED\",\"message\":\"é\\n\x7f\",\"target\":\"\\ufffd\"}"},
  };
  for (const auto& c : marshals) {
    const auto json = errdetails::MarshalJSON(&c.info);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(*json, c.json);
  }
  // A null pointer marshals like an empty TargetInfo.
  EXPECT_EQ(*errdetails::MarshalJSON(nullptr), R"({"code":"OK"})");

  struct UnmarshalCase {
    std::string json;
    int code;
    std::string message, target;
  };
  const UnmarshalCase unmarshals[] = {
      {R"({"code":"NOT_IMPLEMENTED","target":"id"})", 12, "", "id"},
      {R"({"code":"UNIMPLEMENTED"})", 12, "", ""},
      {R"({"code":"not_found","message":"gone"})", 5, "gone", ""},
      {R"({"code":"ınvalid_argument"})", 3, "", ""},  // upper-cased per Unicode: ı gives I
      {R"({"code":"99"})", 2, "", ""},
      {R"({"code":"NOPE"})", 2, "", ""},
      {R"({"code":""})", 0, "", ""},
      {R"({"message":"m","extra":"x"})", 0, "m", ""},
      {"null", 0, "", ""},
      {R"({"message":"a\u003cb"})", 0, "a<b", ""},
  };
  // Each case starts from code 7 with "old" text, so the results show that decoding replaces all
  // three fields. Keys left out reset to empty, and "null" clears everything. Names match
  // case-insensitively, and both NOT_IMPLEMENTED and UNIMPLEMENTED give 12. An unknown name or a
  // numeric string gives 2, an empty name gives 0, and unknown keys are ignored.
  for (const auto& c : unmarshals) {
    atlas::rpc::TargetInfo info = Target(7, "old", "old");
    ASSERT_TRUE(errdetails::UnmarshalJSON(info, c.json).ok()) << c.json;
    EXPECT_EQ(info.code(), c.code) << c.json;
    EXPECT_EQ(info.message(), c.message) << c.json;
    EXPECT_EQ(info.target(), c.target) << c.json;
  }

  // The parser's error, and the detail left as it was.
  struct FailCase {
    std::string json, error;
  };
  const FailCase failures[] = {
      {R"({"code":5})", "[json.exception.type_error.302] type must be string, but is number"},
      {R"({"message":null})", "[json.exception.type_error.302] type must be string, but is null"},
      {"[]", "[json.exception.type_error.302] type must be object, but is array"},
      {"{",
       "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object "
       "key "
       "- unexpected end of input; expected string literal"},
  };
  // A value of the wrong JSON type, or input that does not parse, fails the whole call.
  for (const auto& c : failures) {
    atlas::rpc::TargetInfo info = Target(7, "old", "old");
    EXPECT_EQ(errdetails::UnmarshalJSON(info, c.json).message(), c.error);
    EXPECT_EQ(info.code(), 7);
    EXPECT_EQ(info.message(), "old");
  }
}

TEST(FieldInfo, JsonForm) {
  atlas::rpc::FieldInfo info;
  EXPECT_EQ(*errdetails::MarshalJSON(info), "{}");
  // AddField appends, so a repeated key collects both values in order.
  errdetails::AddField(info, "name", "a");
  errdetails::AddField(info, "name", "b");
  errdetails::AddField(info, "<k>", "x&y");
  (*info.mutable_fields())["empty"];
  // Keys are written sorted, and a key with an empty list is kept.
  EXPECT_EQ(*errdetails::MarshalJSON(info), R"({"\u003ck\u003e":["x\u0026y"],"empty":[],"name":["a","b"]})");

  // Decoding merges: values are appended to existing keys and new keys are added. An empty list or
  // null for a key not yet present adds nothing, and "null" as the whole input changes nothing.
  ASSERT_TRUE(
      errdetails::UnmarshalJSON(info, R"({"name":["c"],"new":["d","e"],"none":[],"null":null})").ok());
  EXPECT_EQ(*errdetails::MarshalJSON(info),
            R"({"\u003ck\u003e":["x\u0026y"],"empty":[],"name":["a","b","c"],"new":["d","e"]})");
  ASSERT_TRUE(errdetails::UnmarshalJSON(info, "null").ok());
  EXPECT_EQ(info.fields().size(), 4u);

  const std::string before = *errdetails::MarshalJSON(info);
  // The valid "a" entry before the bad one is not kept either. On any error the map stays exactly
  // as it was.
  EXPECT_EQ(errdetails::UnmarshalJSON(info, R"({"a":["ok"],"name":"c"})").message(),
            "[json.exception.type_error.302] type must be array, but is string");
  EXPECT_EQ(errdetails::UnmarshalJSON(info, R"({"name":[1]})").message(),
            "[json.exception.type_error.302] type must be string, but is number");
  EXPECT_EQ(*errdetails::MarshalJSON(info), before);
}

TEST(CamelCase, BoundaryPatternsAreReady) {
  const RE2& word = collection::CapitalisedWordBoundary();
  const RE2& letter = collection::CapitalLetterBoundary();
  ASSERT_TRUE(word.ok());
  ASSERT_TRUE(letter.ok());
  // The word pattern splits before a capital followed by lowercase letters. The letter pattern
  // splits between a lowercase letter or digit and a capital.
  EXPECT_EQ(word.pattern(), "(.)([A-Z][a-z]+)");
  EXPECT_EQ(letter.pattern(), "([a-z0-9])([A-Z])");
  std::string name = "HTTPServerID2Name";
  // Order matters. The first pass turns HTTPServerID2Name into HTTP_ServerID2_Name, and only then
  // does the second pass split rI into r_I.
  RE2::GlobalReplace(&name, word, "\\1_\\2");
  RE2::GlobalReplace(&name, letter, "\\1_\\2");
  EXPECT_EQ(name, "HTTP_Server_ID2_Name");
}

}  // namespace
