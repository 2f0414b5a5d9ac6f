/*
 * Tests resource::MessageToJsonString and JsonStringToMessage, which print and read protobuf JSON
 * in which each atlas.rpc.Identifier takes its text form. That holds whether the identifier is a
 * field, a repeated element, a map value or the top-level message; reading also accepts an object,
 * null or a number at its place. Everywhere else the output must equal protobuf's own printer
 * under every option combination, and protobuf's errors pass through unchanged. Holder messages
 * are built from text format, printed, read back and compared with MessageDifferencer. The last
 * test pins the reading and printing depth limits.
 */
#include "resource/json_mapping.h"

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>

#include "identifier_holder.pb.h"

namespace {

using google::protobuf::util::JsonParseOptions;
using google::protobuf::util::JsonPrintOptions;
using resource_test::Holder;

// A text-format parse failure is reported together with the offending text, and h is still
// returned, so the caller's later comparison fails as well.
Holder Text(const std::string& text) {
  Holder h;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &h)) << text;
  return h;
}

// The parameter order (names, whitespace, primitives) matches the three nested loops in
// TheRestIsProtobufsMapping.
JsonPrintOptions Print(bool names, bool whitespace, bool primitives) {
  JsonPrintOptions o;
  o.preserve_proto_field_names = names;
  o.add_whitespace = whitespace;
  o.always_print_primitive_fields = primitives;
  return o;
}

// On error this records a failure and returns an empty string, so an error case can never match a
// non-empty expected JSON.
std::string Printed(const google::protobuf::Message& m, const JsonPrintOptions& options = {}) {
  const auto json = resource::MessageToJsonString(m, options);
  EXPECT_TRUE(json.ok()) << json.error().message();
  return json.ok() ? *json : "";
}

::testing::AssertionResult Same(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  // Compares field by field; on a mismatch both messages are shown in short debug form for the
  // log.
  if (google::protobuf::util::MessageDifferencer::Equals(a, b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a.ShortDebugString() << " != " << b.ShortDebugString();
}

// An identifier prints in its text form wherever it stands, and the printed form reads back into the
// same message.
TEST(JsonMapping, IdentifiersPrintAsTextAndReadBack) {
  // Every printed form is also read back and must equal the source message, so each expected JSON
  // doubles as an accepted input.
  struct Case {
    std::string message;
    JsonPrintOptions options;
    std::string json;
  };
  // Note plain_text printing under its JSON name "text", and under "plain_text" when proto field
  // names are preserved. An empty identifier prints as the string "null" and reads back as a
  // present but empty id. Inside an Any, an identifier keeps protobuf's object form with "@type"
  // and "resourceId".
  const Case cases[] = {
      {"id { application_name: 'app' resource_type: 't' resource_id: '42' }", {}, R"({"id":"app/t/42"})"},
      {"id {}", {}, R"({"id":"null"})"},
      {"ids { resource_id: '1' } ids { resource_type: 't' resource_id: '2' }", {}, R"({"ids":["1","t/2"]})"},
      {"by_name { key: 'k' value { application_name: 'a' resource_type: 'b' resource_id: 'c' } }",
       {},
       R"({"byName":{"k":"a/b/c"}})"},
      {"child { children { chosen { resource_id: 'x' } } by_number { key: 7 value { id { resource_id: 'y' } "
       "} } }",
       {},
       R"({"child":{"children":[{"chosen":"x"}],"byNumber":{"7":{"id":"y"}}}})"},
      {"chosen { resource_type: 't' resource_id: '1' } plain_text: 'a/b/c'",
       {},
       R"({"chosen":"t/1","text":"a/b/c"})"},
      {"by_name { key: 'k' value { resource_id: 'c' } } plain_text: 'p'", Print(true, false, false),
       R"({"by_name":{"k":"c"},"plain_text":"p"})"},
      {"id { resource_id: '42' } ids { resource_id: '1' }", Print(false, true, false),
       "{\n \"id\": \"42\",\n \"ids\": [\n  \"1\"\n ]\n}\n"},
      {"id { resource_id: '42' }", Print(false, false, true),
       R"({"id":"42","ids":[],"byName":{},"children":[],"byNumber":{},"text":"","count":"0","ratio":0,)"
       R"("data":"","labels":{}})"},
      // Protobuf's form inside an Any.
      {"any { [type.googleapis.com/atlas.rpc.Identifier] { resource_id: '42' } }",
       {},
       R"({"any":{"@type":"type.googleapis.com/atlas.rpc.Identifier","resourceId":"42"}})"},
  };
  for (const auto& c : cases) {
    const Holder message = Text(c.message);
    EXPECT_EQ(Printed(message, c.options), c.json) << c.message;
    Holder read;
    const core::Status status = resource::JsonStringToMessage(c.json, read);
    EXPECT_TRUE(status.ok()) << c.json << ": " << status.message();
    EXPECT_TRUE(Same(read, message)) << c.json;
  }

  // A top-level Identifier prints as a bare JSON string, and reading tolerates white space around
  // it.
  atlas::rpc::Identifier id;
  id.set_application_name("app");
  id.set_resource_type("t");
  id.set_resource_id("42");
  EXPECT_EQ(Printed(id), R"("app/t/42")");
  atlas::rpc::Identifier read;
  ASSERT_TRUE(resource::JsonStringToMessage(R"( "app/t/42" )", read).ok());
  EXPECT_TRUE(Same(read, id));
}

// Where no identifier stands, the text is protobuf's own, whatever the options.
TEST(JsonMapping, TheRestIsProtobufsMapping) {
  // The fields hold values protobuf prints specially: string escapes, an int64 printed as a
  // string, bytes, a large double, a map with an "id" key, identifier-shaped text in plain
  // strings, and an Any of Holder. None of them may be rewritten as identifiers.
  const Holder message = Text(
      R"(plain_text: "<a&b> \"q\" \\ \001 \342\200\250" count: 9007199254740993 ratio: 0.1 data: "\377\000" )"
      R"(labels { key: "id" value: "a/b" } note: "app/t/42" children { ratio: 1e+300 } )"
      R"(any { [type.googleapis.com/resource_test.Holder] { count: -1 } })");
  // All eight option combinations are compared with google::protobuf::util::MessageToJsonString
  // output and must read back to the same message.
  for (const bool names : {false, true}) {
    for (const bool whitespace : {false, true}) {
      for (const bool primitives : {false, true}) {
        const JsonPrintOptions options = Print(names, whitespace, primitives);
        std::string expected;
        ASSERT_TRUE(google::protobuf::util::MessageToJsonString(message, &expected, options).ok());
        const std::string printed = Printed(message, options);
        EXPECT_EQ(printed, expected);
        Holder read;
        ASSERT_TRUE(resource::JsonStringToMessage(printed, read).ok()) << printed;
        EXPECT_TRUE(Same(read, message));
      }
    }
  }
}

// Other forms that read at an identifier's place, and protobuf's errors for what does not read.
TEST(JsonMapping, Reading) {
  struct Case {
    std::string json;
    std::string message;  // text form of what is read
    std::string error;    // empty: none
  };
  const Case cases[] = {
      {R"({"id":{"applicationName":"app","resource_id":"42"}})",
       "id { application_name: 'app' resource_id: '42' }", ""},
      {R"({"id":null})", "id {}", ""},
      {R"({"id":42})", "id { resource_id: '42' }", ""},
      {R"({"id":"/a/b/c/d/"})", "id { application_name: 'a' resource_type: 'b' resource_id: 'c/d' }", ""},
      {R"({"id":"a\"b\u002fc"})", R"(id { resource_type: 'a"b' resource_id: 'c' })", ""},
      {R"({ "ids" : [ "a/b" , {"resourceId":"c"} ] , "by_name" : { "k" : "/x/y/" } })",
       "ids { resource_type: 'a' resource_id: 'b' } ids { resource_id: 'c' } "
       "by_name { key: 'k' value { resource_type: 'x' resource_id: 'y' } }",
       ""},
      {R"({"\u0069d":"a/b","child":{"child":{"chosen":"deep"}}})",
       "id { resource_type: 'a' resource_id: 'b' } child { child { chosen { resource_id: 'deep' } } }", ""},
      // Protobuf reads a trailing comma; the identifiers before it are found all the same.
      {R"({"id":"a/b",})", "id { resource_type: 'a' resource_id: 'b' }", ""},
      {R"({"byNumber":{"1":{"ids":["x"]}},"labels":{"id":"a/b"},"note":"a/b"})",
       "by_number { key: 1 value { ids { resource_id: 'x' } } } labels { key: 'id' value: 'a/b' } note: "
       "'a/b'",
       ""},
      {R"({"any":{"@type":"type.googleapis.com/atlas.rpc.Identifier","resourceId":"42"}})",
       "any { [type.googleapis.com/atlas.rpc.Identifier] { resource_id: '42' } }", ""},
      // Protobuf's errors, unchanged.
      {R"({"nope":"a/b"})", "", "nope: Cannot find field."},
      {R"({"ids":"a/b"})", "",
       "(ids): invalid value \"a/b\" for type type.googleapis.com/atlas.rpc.Identifier"},
      {R"({"id":"a/b")", "", "Unexpected end of string. Expected , or } after key:value pair.\n\n^"},
      {R"({"id":tru})", "", "Unexpected token.\ntru}\n^"},
      {R"({"id" "a/b"})", "", "Expected : between key:value pair.\n{\"id\" \"a/b\"}\n      ^"},
      {R"({"count":"x"})", "", "(count): invalid value \"x\" for type TYPE_INT64"},
  };
  for (const auto& c : cases) {
    Holder read;
    const core::Status status = resource::JsonStringToMessage(c.json, read);
    // A successful status has an empty message, so this one check covers both the error cases and
    // the success cases.
    EXPECT_EQ(status.message(), c.error) << c.json;
    if (c.error.empty()) {
      EXPECT_TRUE(Same(read, Text(c.message))) << c.json;
    }
  }

  // The skipped unknown field holds an object with an "id" key; it must be ignored whole while the
  // real id still reads.
  JsonParseOptions lenient;
  lenient.ignore_unknown_fields = true;
  Holder read;
  ASSERT_TRUE(resource::JsonStringToMessage(R"({"nope":{"id":1},"id":"x"})", read, lenient).ok());
  EXPECT_TRUE(Same(read, Text("id { resource_id: 'x' }")));
}

// Protobuf reads and prints messages only so deep, and the identifiers are found down to there.
// Deeper input gives protobuf's error; a deeper message, built in code, an error instead of a stack
// overflow in protobuf's encoder.
TEST(JsonMapping, DeepNesting) {
  struct ReadCase {
    int depth;
    std::string error;
  };
  // At depth 98 the innermost id still reads. At 99 protobuf's limit trips on the id key itself,
  // and at 100000 it trips on a child key well above the bottom.
  const ReadCase reads[] = {
      {98, ""},
      {99, "Message too deep. Max recursion depth reached for key 'id'"},
      {100000, "Message too deep. Max recursion depth reached for key 'child'"},
  };
  for (const auto& c : reads) {
    std::string json;
    // With depth 2 this builds {"child":{"child":{"id":"a/b"}}}.
    for (int i = 0; i < c.depth; ++i) json += R"({"child":)";
    json += R"({"id":"a/b"})" + std::string(static_cast<std::size_t>(c.depth), '}');
    Holder read;
    EXPECT_EQ(resource::JsonStringToMessage(json, read).message(), c.error) << c.depth;
    if (!c.error.empty()) continue;
    const Holder* bottom = &read;
    while (bottom->has_child()) bottom = &bottom->child();
    EXPECT_EQ(bottom->id().resource_id(), "b");
  }

  struct PrintCase {
    int depth;
    std::string error;
  };
  // Printing allows 63 child levels above the id. At 64, protobuf's error names the identifier
  // field. At 100000, this layer refuses the message with its own error before protobuf's encoder
  // can recurse that deep.
  const PrintCase prints[] = {
      {63, ""},
      {64, "Message too deep. Max recursion depth reached for type 'atlas.rpc.Identifier', field 'id'"},
      {100000, "message is deeper than 100 levels"},
  };
  // The silencer lives for the whole loop, so protobuf's log output stays quiet for every print
  // case.
  const google::protobuf::LogSilencer quiet;  // protobuf's printer complains of the writer it gives up
  for (const auto& c : prints) {
    Holder top;
    Holder* bottom = &top;
    for (int i = 0; i < c.depth; ++i) bottom = bottom->mutable_child();
    bottom->mutable_id()->set_resource_id("x");
    const auto json = resource::MessageToJsonString(top);
    EXPECT_EQ(json.ok() ? "" : json.error().message(), c.error) << c.depth;
    if (json.ok()) {
      EXPECT_NE(json->find(R"({"id":"x"})"), std::string::npos);
    }
    // Taken apart from the top: protobuf's own destructors recurse once per level.
    for (Holder* h = top.release_child(); h != nullptr;) {
      // The child must be released before h is deleted; otherwise deleting h would destroy its
      // whole remaining chain recursively.
      Holder* next = h->has_child() ? h->release_child() : nullptr;
      delete h;
      h = next;
    }
  }
}

}  // namespace
