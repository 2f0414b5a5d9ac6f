// Route patterns compiled from HTTP rules: the compiler's checks, literal templates, and the routes
// and query field filters of a service's methods.

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "google/api/annotations.pb.h"
#include "routes/pattern.h"
#include "routes/routes.h"

namespace {

using routes::Op;
using routes::OpCode;
using testing::ElementsAre;

// Each case pairs a format version with a flat integer program, read two at a time as code and
// argument, plus a string pool. Every case must be refused with the one message "invalid pattern",
// so a case shows only that some check caught it, not which one.
TEST(CompilePattern, RefusesWhatCannotRun) {
  struct Case {
    const char* what;
    int version;
    std::vector<int> ops;
    std::vector<std::string> pool;
  };
  // The codes are those named in KeepsWhatItChecked: 1 push, 2 literal, 3 push the rest, 4 join, 5
  // capture, 0 no-op. For example, {2, 0, 2, 1} with pool {"a"} names index 1 of a one-entry pool,
  // {1, 0, 4, 2} joins two entries after a single push, and {1, 0, 5, 1} names capture index 1 of
  // the one-entry pool {"id"}. Versions 0 and 2 are refused, and every accepted program here uses
  // 1.
  const Case cases[] = {
      {"version 0", 0, {2, 0}, {"a"}},
      {"version 2", 2, {2, 0}, {"a"}},
      {"odd operation list", 1, {2, 0, 2}, {"a", "b"}},
      {"literal before the pool", 1, {2, -1}, {"a"}},
      {"literal past the pool", 1, {2, 0, 2, 1}, {"a"}},
      {"literal with an empty pool", 1, {2, 0}, {}},
      {"unknown code", 1, {6, 0}, {"a"}},
      {"negative code", 1, {-1, 0}, {"a"}},
      {"joining nothing", 1, {1, 0, 4, 0}, {}},
      {"joining more than is pushed", 1, {1, 0, 4, 2}, {}},
      {"capturing from an empty stack", 1, {5, 0}, {"id"}},
      {"capture name past the pool", 1, {1, 0, 5, 1}, {"id"}},
  };
  for (const auto& c : cases) {
    // The arguments are version, program, pool, verb and the colon-verb flag. The empty verb and
    // true flag match what CompileTemplate produces, so only the program and the pool can trip the
    // checks here.
    auto pattern = routes::CompilePattern(c.version, c.ops, c.pool, "", true);
    ASSERT_FALSE(pattern.ok()) << c.what;
    EXPECT_EQ(pattern.error().message(), "invalid pattern") << c.what;
  }
}

// A program that passes comes back with its integers grouped into Op pairs in order, and with
// pool, verb and flag kept as given. So {2, 0, 2, 1} becomes two literals at indexes 0 and 1.
TEST(CompilePattern, KeepsWhatItChecked) {
  auto literal = routes::CompilePattern(1, {2, 0, 2, 1}, {"v1", "x"}, "", true);
  ASSERT_TRUE(literal.ok());
  EXPECT_THAT(literal->ops, ElementsAre(Op{OpCode::kLiteral, 0}, Op{OpCode::kLiteral, 1}));
  EXPECT_THAT(literal->pool, ElementsAre("v1", "x"));
  EXPECT_TRUE(literal->verb.empty());
  EXPECT_TRUE(literal->assume_colon_verb);

  // Every other code in a well-formed program: push, push the rest, join two, capture, no-op.
  auto capture = routes::CompilePattern(1, {1, 0, 3, 0, 4, 2, 5, 0, 0, 0}, {"name"}, "get", false);
  ASSERT_TRUE(capture.ok());
  // Ten integers make five ops. The join of two is accepted because the push and the push of the
  // rest leave two entries to join. The capture's name index 0 falls inside the one-entry pool.
  EXPECT_EQ(capture->ops.size(), 5u);
  EXPECT_EQ(capture->verb, "get");
  EXPECT_FALSE(capture->assume_colon_verb);
  // An empty program with an empty pool compiles, since there is no index or stack depth to check.
  EXPECT_TRUE(routes::CompilePattern(1, {}, {}, "", true).ok());
}

// A plain path compiles to version 1, with one literal op per segment in order, an empty verb and
// the colon-verb flag set.
TEST(CompileTemplate, LiteralSegmentsPooledOnce) {
  auto route = routes::CompileTemplate("/api/v1/gorm/alert/create");
  ASSERT_TRUE(route.ok());
  EXPECT_EQ(route->version, 1);
  EXPECT_THAT(route->pool, ElementsAre("api", "v1", "gorm", "alert", "create"));
  EXPECT_THAT(route->ops, ElementsAre(Op{OpCode::kLiteral, 0}, Op{OpCode::kLiteral, 1}, Op{OpCode::kLiteral, 2},
                                      Op{OpCode::kLiteral, 3}, Op{OpCode::kLiteral, 4}));
  EXPECT_EQ(route->verb, "");
  EXPECT_TRUE(route->assume_colon_verb);

  // Segments are pooled in first-seen order and a repeated segment reuses its index, so "/a/b/a"
  // gives pool {"a", "b"} and ops 0, 1, 0.
  auto repeated = routes::CompileTemplate("/a/b/a");
  ASSERT_TRUE(repeated.ok());
  EXPECT_THAT(repeated->pool, ElementsAre("a", "b"));
  EXPECT_THAT(repeated->ops, ElementsAre(Op{OpCode::kLiteral, 0}, Op{OpCode::kLiteral, 1}, Op{OpCode::kLiteral, 0}));

  // Only a leading slash followed by non-empty literal segments is accepted. The empty string, a
  // lone slash, a missing leading slash, an empty or trailing segment, a variable, either wildcard
  // and a ":verb" suffix are all refused with the same message as CompilePattern.
  for (const char* refused : {"", "/", "api/v1", "/a//b", "/a/", "/a/{id}", "/a/*", "/a/**", "/a/b:verb"}) {
    auto pattern = routes::CompileTemplate(refused);
    ASSERT_FALSE(pattern.ok()) << refused;
    EXPECT_EQ(pattern.error().message(), "invalid pattern") << refused;
  }
}

// A file of one service whose methods carry the rules under test.
class FileRoutes : public testing::Test {
 protected:
  // One method to declare. Its input is one of the fixture's messages, bidi sets both client and
  // server streaming, and an empty verb leaves the method without an HTTP rule.
  struct MethodSpec {
    const char* name;
    const char* input;
    const char* verb;  // "get", "post" or "" for a method without a rule
    const char* path;
    const char* body;
    bool bidi;
  };

  // Builds package rt with messages Empty, One (x) and Two (x, y), whose optional string fields
  // are numbered from 1, then service Svc with the given methods. The returned descriptor is null
  // when the pool refuses the file, which each test asserts against.
  const google::protobuf::FileDescriptor* Build(const std::vector<MethodSpec>& methods) {
    google::protobuf::FileDescriptorProto file;
    file.set_name("test/routes.proto");
    file.set_package("rt");
    file.set_syntax("proto3");
    auto add_message = [&](const char* name, std::vector<const char*> fields) {
      auto* m = file.add_message_type();
      m->set_name(name);
      int number = 1;
      for (const char* f : fields) {
        auto* field = m->add_field();
        field->set_name(f);
        field->set_number(number++);
        field->set_type(google::protobuf::FieldDescriptorProto::TYPE_STRING);
        field->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
      }
    };
    add_message("Empty", {});
    add_message("One", {"x"});
    add_message("Two", {"x", "y"});
    auto* service = file.add_service();
    service->set_name("Svc");
    for (const auto& spec : methods) {
      auto* m = service->add_method();
      m->set_name(spec.name);
      // The leading dot makes the type name fully qualified, so it resolves to the messages added
      // above.
      m->set_input_type(std::string(".rt.") + spec.input);
      m->set_output_type(".rt.Empty");
      m->set_client_streaming(spec.bidi);
      m->set_server_streaming(spec.bidi);
      if (*spec.verb == '\0') continue;
      auto* rule = m->mutable_options()->MutableExtension(google::api::http);
      // Any verb other than "get" becomes a POST rule, and the body is set even when it is empty.
      if (std::string(spec.verb) == "get") {
        rule->set_get(spec.path);
      } else {
        rule->set_post(spec.path);
      }
      rule->set_body(spec.body);
    }
    return pool_.BuildFile(file);
  }

  // The pool owns every descriptor Build returns, so those pointers stay valid only while the
  // fixture lives.
  google::protobuf::DescriptorPool pool_;
};

// NoRule has no HTTP rule and so no route, leaving seven of the eight methods in declaration
// order. The filter is present and empty for a rule without a body whose input has fields. It is
// absent for an input with no fields, a "*" body, a streaming method, or a body field that is the
// input's only field. It is {"x"} when the body names x of the two-field Two.
TEST_F(FileRoutes, RoutesInDeclarationOrderWithTheirQueryFilters) {
  const auto* file = Build({
      {"GetWithFields", "One", "get", "/r/one/read", "", false},
      {"GetWithoutFields", "Empty", "get", "/r/none/read", "", false},
      {"NoRule", "One", "", "", "", false},
      {"PostWholeBody", "Two", "post", "/r/two/create", "*", false},
      {"PostNoBody", "One", "post", "/r/one/do", "", false},
      {"Stream", "One", "get", "/r/stream", "", true},
      {"PostFieldBodyOnlyField", "One", "post", "/r/one/body", "x", false},
      {"PostFieldBodyMore", "Two", "post", "/r/two/body", "x", false},
  });
  ASSERT_NE(file, nullptr);
  auto table = routes::FileRoutes(*file);
  ASSERT_TRUE(table.ok()) << table.error().message();
  struct Expected {
    const char* method;
    const char* verb;
    const char* path;
    bool has_filter;
    std::vector<std::string> filter;
  };
  const Expected expected[] = {
      {"/rt.Svc/GetWithFields", "GET", "/r/one/read", true, {}},
      {"/rt.Svc/GetWithoutFields", "GET", "/r/none/read", false, {}},
      {"/rt.Svc/PostWholeBody", "POST", "/r/two/create", false, {}},
      {"/rt.Svc/PostNoBody", "POST", "/r/one/do", true, {}},
      {"/rt.Svc/Stream", "GET", "/r/stream", false, {}},
      {"/rt.Svc/PostFieldBodyOnlyField", "POST", "/r/one/body", false, {}},
      {"/rt.Svc/PostFieldBodyMore", "POST", "/r/two/body", true, {"x"}},
  };
  ASSERT_EQ(table->size(), std::size(expected));
  for (std::size_t i = 0; i < table->size(); ++i) {
    const routes::Route& r = (*table)[i];
    const Expected& e = expected[i];
    EXPECT_EQ(r.full_method, e.method);
    EXPECT_EQ(r.http_method, e.verb) << e.method;
    EXPECT_EQ(r.path_template, e.path) << e.method;
    ASSERT_EQ(r.query_filter.has_value(), e.has_filter) << e.method;
    if (e.has_filter) {
      EXPECT_EQ(std::vector<std::string>(r.query_filter->begin(), r.query_filter->end()), e.filter) << e.method;
    }
    EXPECT_EQ(r.pattern.ops.size(), r.pattern.pool.size()) << e.method;  // literal paths of distinct segments
  }
}

// One template with a variable fails FileRoutes as a whole, with the compiler's message. The valid
// route declared before it does not yield a partial table.
TEST_F(FileRoutes, ATemplateThatDoesNotCompileFailsTheFile) {
  const auto* file = Build({{"Good", "One", "get", "/r/good", "", false},
                            {"Bad", "One", "get", "/r/{x}", "", false}});
  ASSERT_NE(file, nullptr);
  auto table = routes::FileRoutes(*file);
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error().message(), "invalid pattern");
}

}  // namespace
