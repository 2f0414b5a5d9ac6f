/*
 * Tests the text and JSON forms of an atlas::rpc::Identifier. BuildString and MarshalText trim
 * white space from each part, drop empty parts and join the rest with "/". ParseString splits text
 * back without trimming, filling parts from the right when fewer than three are given. MarshalJSON
 * and UnmarshalJSON, and their JSONPB twins, carry that text as one JSON string. Each table case
 * is run through both functions of a pair, so the two must agree.
 */
#include "resource/identifier.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

// Keeps each part exactly as given, untrimmed, so the cases can show what the library does with
// raw white space.
atlas::rpc::Identifier Id(const std::string& app, const std::string& type, const std::string& id) {
  atlas::rpc::Identifier out;
  out.set_application_name(app);
  out.set_resource_type(type);
  out.set_resource_id(id);
  return out;
}

// Gives the same bracketed shape as the expected strings in the tables, so an empty part shows as
// nothing between separators; a resource id of 42 alone gives "[||42]".
std::string Fields(const atlas::rpc::Identifier& id) {
  return "[" + id.application_name() + "|" + id.resource_type() + "|" + id.resource_id() + "]";
}

TEST(Identifier, TextForm) {
  struct BuildCase {
    std::string app, type, id, text;
  };
  const BuildCase builds[] = {
      {"  app ", "", "42", "app/42"},
      {"", "", "", ""},
      {" ", "\t\n", "x", "x"},
      {"\u00a0app\u2003", "type", "a/b", "app/type/a/b"},  // Unicode white space; a "/" inside stays
      {"a b", "\u200bt", "1", "a b/\u200bt/1"},            // a zero-width space is no white space
  };
  for (const auto& c : builds) {
    EXPECT_EQ(resource::BuildString(c.app, c.type, c.id), c.text) << c.app << "|" << c.type << "|" << c.id;
    EXPECT_EQ(resource::MarshalText(Id(c.app, c.type, c.id)), c.text);
  }

  struct ParseCase {
    std::string text, fields;
  };
  // Leading and trailing slashes are dropped, and beyond three parts the resource id keeps the
  // remainder with its "/". Two parts become type and id, so "app/42" gives an empty application
  // name.
  const ParseCase parses[] = {
      {"/app/type/42/", "[app|type|42]"},
      {"a/b/c/d", "[a|b|c/d]"},
      {"42", "[||42]"},
      {"app/42", "[|app|42]"},
      {"", "[||]"},
      {"///", "[||]"},
      {"a//b", "[a||b]"},
      {" a / b ", "[| a | b ]"},
  };
  for (const auto& c : parses) {
    const auto p = resource::ParseString(c.text);
    EXPECT_EQ("[" + p.application_name + "|" + p.resource_type + "|" + p.resource_id + "]", c.fields)
        << c.text;
  }
}

TEST(Identifier, JsonForm) {
  struct MarshalCase {
    atlas::rpc::Identifier id;
    std::string json;
  };
  // With every part empty the output is the JSON string "null", not JSON null; every other case is
  // the text form, quoted and escaped.
  const MarshalCase marshals[] = {
      {Id("", "", ""), R"("null")"},
      {Id("", "", "42"), R"("42")"},
      {Id(" app", "", "42"), R"("app/42")"},
      {Id("app", "type", "<a&b>"), R"("app/type/<a&b>")"},
      // A quote, a backslash or a control character in a part is escaped: the output stays one JSON
      // string and cannot add keys to the document it sits in.
      {Id("", "", R"(a"b\c)"), R"("a\"b\\c")"},
      {Id("", "", R"(x","admin":"1)"), R"("x\",\"admin\":\"1")"},
      {Id("", "", "a\nb\x01"), R"("a\nb\u0001")"},
  };
  for (const auto& c : marshals) {
    EXPECT_EQ(resource::MarshalJSON(c.id), c.json);
    EXPECT_EQ(resource::MarshalJSONPB(c.id, {}), c.json);
    // Embedding the output as a value and counting keys shows it parsed as exactly one string. An
    // unescaped quote would either break the parse or add a key.
    const auto doc = nlohmann::json::parse("{\"id\":" + c.json + "}");
    EXPECT_EQ(doc.size(), 1u) << c.json;
  }

  struct UnmarshalCase {
    std::string json, fields;
  };
  // Bare null, empty input, a lone quote and the string "null" all clear every part. Unquoted text
  // is parsed as text.
  const UnmarshalCase unmarshals[] = {
      {R"("null")", "[||]"},
      {"null", "[||]"},
      {"", "[||]"},
      {R"(")", "[||]"},
      {R"("42")", "[||42]"},
      {R"("app/42")", "[|app|42]"},
      {R"("app/type/42")", "[app|type|42]"},
      {R"(""app"")", "[||app]"},
      {"app/type", "[|app|type]"},
      {R"("a\"b\\c")", R"([||a"b\c])"},
      {R"("x\",\"admin\":\"1")", R"([||x","admin":"1])"},
      {R"("a\nb")", "[||a\nb]"},
  };
  for (const auto& c : unmarshals) {
    // Every part starts non-empty, so each case also shows that unmarshalling overwrites or clears
    // all three parts.
    atlas::rpc::Identifier id = Id("old", "old", "old");
    resource::UnmarshalJSON(id, c.json);
    EXPECT_EQ(Fields(id), c.fields) << c.json;
    atlas::rpc::Identifier pb = Id("old", "old", "old");
    resource::UnmarshalJSONPB(pb, c.json, {});
    EXPECT_EQ(Fields(pb), c.fields) << c.json;
  }
}

}  // namespace
