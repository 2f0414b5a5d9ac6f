/*
 * Checks the text that logging::Sprintf, Sprint and Sprintln produce for each kind of operand:
 * scalars, protobuf messages and enums, records exposed through LogFields, types exposed through
 * LogText, pointers, optionals, containers and error codes. Each test builds a table of (rendered,
 * expected) pairs and hands it to ExpectAll, so a failure is named by its row index. The fixture
 * types supply the LogFields and LogText hooks whose use the expected texts show. Join packs
 * operands into logging::Arg values so the span-taking joiners can be called with mixed operands
 * in one line.
 */
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/type.pb.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "log/format.h"

namespace fixture {

// A record with four fields of different kinds, one of them a list. It renders as its fields in
// LogFields order, blank-separated, inside braces. An empty name leaves only its separator, as in
// "{ 0 false []}".
struct Topics {
  std::string name;
  int count = 0;
  bool on = false;
  std::vector<std::string> list;
};
// std::tie returns references, so the fields are not copied. The tuple order is the order the
// values appear inside the braces.
auto LogFields(const Topics& t) { return std::tie(t.name, t.count, t.on, t.list); }

// A record that points to another of its kind. It shows that a pointer below the top level is
// printed as an address and not followed.
struct Linked {
  int id = 0;
  const Linked* next = nullptr;
};
auto LogFields(const Linked& l) { return std::tie(l.id, l.next); }

// Rendered only through LogText, whose returned string is the whole rendering under %v and %s.
// This also holds inside arrays and behind a pointer.
struct Failure {
  std::string text;
};
std::string LogText(const Failure& f) { return f.text; }

// A scoped enum with a gap between its values. Both %v and %d print the underlying number 7,
// whereas a protobuf enum gives its name under %v.
enum class Mode { kIdle = 0, kBusy = 7 };

}  // namespace fixture

namespace {

using logging::Sprintf;
using Case = std::pair<std::string, std::string>;  // rendered, expected

// EXPECT_EQ rather than ASSERT, so one mismatch does not hide the rest. The index in the message
// points to the failing row of the caller's table.
void ExpectAll(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
  }
}

// Integers of every width print in decimal, and uint8_t 200 prints as a number, not a character. A
// char prints as itself under %v but as its code 120 under %d. Floats take the shortest form and
// switch to an exponent as %g does: 123456.0 stays plain while 1234567.0 becomes 1.234567e+06, and
// 0.0001 stays plain while 0.00001 becomes 1e-05.
TEST(ValueTest, ScalarsRenderInTheirDefaultForm) {
  const std::string text = "abc";
  // Null pointers of two pointee types show that <nil> wins over the verb, even %d on an int
  // pointer.
  const char* no_text = nullptr;
  const int* no_int = nullptr;
  ExpectAll({
      {Sprintf("%s|%v|%v", text, std::string_view("sv"), "lit"), "abc|sv|lit"},
      {Sprintf("%d %d %v", 42, -7, std::numeric_limits<std::uint64_t>::max()), "42 -7 18446744073709551615"},
      {Sprintf("%d %d", std::int8_t{-5}, std::uint8_t{200}), "-5 200"},
      {Sprintf("%v %d", 'x', 'x'), "x 120"},
      {Sprintf("%v %t", true, false), "true false"},
      {Sprintf("%v %v %v %v", 1.5, 2.0, -0.0, 0.1f), "1.5 2 -0 0.1"},
      {Sprintf("%v %v %v", 123456.0, 1e6, 1234567.0), "123456 1e+06 1.234567e+06"},
      {Sprintf("%v %v %v", 0.0001, 0.00001, 1e100), "0.0001 1e-05 1e+100"},
      {Sprintf("%v %v %v", std::nan(""), HUGE_VAL, -HUGE_VAL), "NaN +Inf -Inf"},
      {Sprintf("%v %s %d", nullptr, no_text, no_int), "<nil> <nil> <nil>"},
      {Sprintf("%v %v", std::optional<int>(), std::optional<int>(5)), "<nil> 5"},
      {Sprintf("%v|%v", std::error_code(), std::error_code(ENOENT, std::system_category())),
       "<nil>|No such file or directory"},
      {Sprintf("%v %d", fixture::Mode::kBusy, fixture::Mode::kBusy), "7 7"},
  });
}

// Messages render as their compact one-line text, and an empty message renders as nothing between
// the brackets. A pointer to a message renders as the message itself at top level. A protobuf enum
// gives its name under %v and %s and its number 9 under %d.
TEST(ValueTest, ProtobufValuesUseCompactTextAndEnumNames) {
  google::protobuf::Duration duration;
  duration.set_seconds(5);
  duration.set_nanos(1);
  const google::protobuf::Duration* no_duration = nullptr;
  // 99 is cast in as a value the enum does not name, to reach the numeric fallback.
  const auto unnamed = static_cast<google::protobuf::Field::Kind>(99);
  ExpectAll({
      {Sprintf("%v", duration), "seconds: 5 nanos: 1"},
      {Sprintf("[%v]", google::protobuf::Duration()), "[]"},
      {Sprintf("%v %s", &duration, no_duration), "seconds: 5 nanos: 1 <nil>"},
      {Sprintf("%v %s %d", google::protobuf::Field::TYPE_STRING, google::protobuf::Field::TYPE_STRING,
               google::protobuf::Field::TYPE_STRING),
       "TYPE_STRING TYPE_STRING 9"},
      {Sprintf("%v", unnamed), "99"},
  });
}

// At the top level a raw pointer or unique_ptr adds & before the braces. Vectors and arrays render
// in brackets, nested as deep as they go. %d on a vector applies to each element rather than
// rejecting the vector.
TEST(ValueTest, RecordsListsAndHooks) {
  const fixture::Topics topics{"arm", 2, false, {}};
  const fixture::Linked tail{2, nullptr};
  // head links to tail, so rendering head meets a pointer one level down.
  const fixture::Linked head{1, &tail};
  const fixture::Failure failure{"boom"};
  const fixture::Failure* no_failure = nullptr;
  // An empty shared_ptr, expected to print <nil> just like a raw null pointer.
  const std::shared_ptr<fixture::Topics> no_topics;
  ExpectAll({
      {Sprintf("%v", topics), "{arm 2 false []}"},
      {Sprintf("%v", fixture::Topics{}), "{ 0 false []}"},
      {Sprintf("%v %v", &topics, std::make_unique<fixture::Topics>(topics)),
       "&{arm 2 false []} &{arm 2 false []}"},
      {Sprintf("%v %v", &tail, no_topics), "&{2 <nil>} <nil>"},
      {Sprintf("%v", std::vector<int>{1, 2, 3}), "[1 2 3]"},
      {Sprintf("%v %v", std::vector<std::string>{"a", "b"}, std::vector<int>{}), "[a b] []"},
      {Sprintf("%v", std::vector<std::vector<int>>{{1}, {2, 3}}), "[[1] [2 3]]"},
      {Sprintf("%v", std::array<fixture::Failure, 2>{failure, failure}), "[boom boom]"},
      {Sprintf("%v %s %v %v", failure, failure, &failure, no_failure), "boom boom boom <nil>"},
      {Sprintf("%d", std::vector<int>{1, 2}), "[1 2]"},
  });
  // Below the top level a pointer is an address, so linked records cannot render without end.
  EXPECT_TRUE(Sprintf("%v", head).starts_with("{1 0x")) << Sprintf("%v", head);
}

// A verb that does not fit renders as %!verb(type=value), with width-named types such as int32 and
// float64. A verb with no operand gives MISSING, and surplus operands are listed after EXTRA. %%
// is a literal percent, and a trailing lone % gives NOVERB.
TEST(ValueTest, MisfitVerbsAndOperandCountsShowInTheText) {
  ExpectAll({
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("%s %t", 5, 1), "%!s(int32=5) %!t(int32=1)"},
      {Sprintf("%d", 1.5), "%!d(float64=1.5)"},
      {Sprintf("%d", std::vector<std::string>{"a"}), "[%!d(string=a)]"},
      {Sprintf("%s and %d", "a"), "a and %!d(MISSING)"},
      {Sprintf("x", 1, "y"), "x%!(EXTRA int32=1, string=y)"},
      {Sprintf("100%% of %v", 3), "100% of 3"},
      {Sprintf("100%"), "100%!(NOVERB)"},
  });
}

// Wraps each operand in logging::Arg and passes the fixed-size array as a span. With no operands
// the array is empty, which the last JoinedForms row exercises.
template <class... Operands>
std::string Join(std::string (*join)(std::span<const logging::Arg>), const Operands&... operands) {
  const std::array<logging::Arg, sizeof...(Operands)> args{logging::Arg(operands)...};
  return join(args);
}

TEST(ValueTest, JoinedForms) {
  const fixture::Failure eof{"EOF"};
  ExpectAll({
      {Join(logging::Sprint, "a", 1, 2, "b", 3.5), "a1 2b3.5"},
      {Join(logging::Sprint, eof, eof), "EOF EOF"},
      {Join(logging::Sprint, "x", std::string("y"), 'z'), "xyz"},
      {Join(logging::Sprintln, "TunnelServer error: ", eof), "TunnelServer error:  EOF"},
      {Join(logging::Sprintln, 1, "x", true), "1 x true"},
      {Join(logging::Sprintln), ""},
  });
}

}  // namespace
