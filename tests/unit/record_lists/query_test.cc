// How a query handle renders its conditions: joined by AND, alternatives kept in parentheses, and
// every value bound, lists included; and the forms in which builders write filter values.
#include "records/query.h"

#include <gtest/gtest.h>

#include "builder_cases.h"
#include "records/lists/values.h"
#include "utils/uuid.pb.h"

namespace records {
namespace {

// Failures are reported without stopping the test. On an error the helper returns an empty Expr,
// so the caller's comparisons fail visibly instead of dereferencing a failed result.
Expr Rendered(const Query& q) {
  core::Result<Expr> e = q.Render();
  EXPECT_TRUE(e.ok()) << e.error().message();
  return e.ok() ? *e : Expr{};
}

// Among several conditions, one is parenthesized when it holds AND or OR, in any case, as a word
// with a blank on both sides. A sole condition stays bare. In "b OR" the word has no blank after
// it, so it does not count.
TEST(QueryTest, ConditionsJoinInOrderAndAlternativesStayEnclosed) {
  struct Case {
    const char* name;
    Query query;
    const char* sql;
  };
  const Case cases[] = {
      {"no condition", Query(), ""},
      {"one condition with OR stays bare", Query().Where("a = 1 OR b = 2"), "a = 1 OR b = 2"},
      {"in order", Query().Where("b = 2").Where("a = 1").Where("c = 3"), "b = 2 AND a = 1 AND c = 3"},
      {"OR enclosed", Query().Where("c = 3").Where("a = 1 OR b = 2"), "c = 3 AND (a = 1 OR b = 2)"},
      {"AND enclosed", Query().Where("a > 1 AND a < 5").Where("c = 3"), "(a > 1 AND a < 5) AND c = 3"},
      {"any letter case", Query().Where("c = 3").Where("a = 1 oR b = 2").Where("x and y"),
       "c = 3 AND (a = 1 oR b = 2) AND (x and y)"},
      // Only the words with a blank on each side count.
      {"words inside names", Query().Where("NOT (deleted_at IS NULL)").Where("brand = 1").Where("color = 2"),
       "NOT (deleted_at IS NULL) AND brand = 1 AND color = 2"},
      {"word at the end", Query().Where("a = 1").Where("b OR"), "a = 1 AND b OR"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rendered(c.query).sql, c.sql) << c.name;
}

// A ? given a List expands to (?,?,...) with each element bound in order, and an empty list
// becomes (NULL) with nothing bound. When the ? already sits in parentheses, no second pair is
// added, and an empty list binds one Null instead. A Bytes value is one argument even when empty.
TEST(QueryTest, ValuesAndListsAreBound) {
  const Bytes id1{"\x01\x02"};
  const Bytes id2{""};
  struct Case {
    const char* name;
    Query query;
    const char* sql;
    std::vector<Value> args;
  };
  // The quote in "x'y" is bound, not written into the SQL text. Arguments are collected condition
  // by condition, in condition order.
  const Case cases[] = {
      {"scalars",
       Query().Where("a = ? AND b = ?", {std::int64_t{7}, std::string("x'y")}),
       "a = ? AND b = ?",
       {std::int64_t{7}, std::string("x'y")}},
      {"a byte string is one value", Query().Where("id = ?", {id1}), "id = ?", {id1}},
      {"an empty byte string too", Query().Where("id = ?", {id2}), "id = ?", {id2}},
      {"a list", Query().Where("id IN ?", {List{{id1, id2, id1}}}), "id IN (?,?,?)", {id1, id2, id1}},
      {"an empty list", Query().Where("id IN ?", {List{}}), "id IN (NULL)", {}},
      {"a list after a parenthesis",
       Query().Where("id in (?)", {List{{id1, id2}}}),
       "id in (?,?)",
       {id1, id2}},
      {"an empty list after a parenthesis", Query().Where("id in (?)", {List{}}), "id in (?)", {Null{}}},
      {"arguments follow the conditions",
       Query()
           .Where("a = ?", {std::int64_t{1}})
           .Where("id IN ?", {List{{id1}}})
           .Where("b LIKE ? OR c LIKE ?", {std::string("%q%"), std::string("%q%")}),
       "a = ? AND id IN (?) AND (b LIKE ? OR c LIKE ?)",
       {std::int64_t{1}, id1, std::string("%q%"), std::string("%q%")}},
  };
  for (const Case& c : cases) {
    Expr e = Rendered(c.query);
    EXPECT_EQ(e.sql, c.sql) << c.name;
    EXPECT_EQ(e.args, c.args) << c.name;
  }
}

// Where is called on a const handle and returns a new one. base keeps its single condition after
// more is derived from it.
TEST(QueryTest, WhereLeavesTheGivenHandleAsItWas) {
  const Query base = Query().Where("a = ?", {std::int64_t{1}});
  const Query more = base.Where("b = 2");
  EXPECT_EQ(Rendered(base).sql, "a = ?");
  EXPECT_EQ(Rendered(more).sql, "a = ? AND b = 2");
}

// Render counts the ? in each condition against its arguments and fails on any mismatch, naming
// the condition and both counts, whether there are too few arguments or too many.
TEST(QueryTest, PlaceholdersAndArgumentsMustPair) {
  core::Result<Expr> few = Query().Where("a = ? AND b = ?", {std::int64_t{1}}).Render();
  ASSERT_FALSE(few.ok());
  EXPECT_EQ(few.error().message(), "condition \"a = ? AND b = ?\" has 2 placeholders and 1 arguments");
  core::Result<Expr> many = Query().Where("a = 1", {std::int64_t{1}}).Render();
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().message(), "condition \"a = 1\" has 0 placeholders and 1 arguments");
}

// UUIDLiteral writes 0x and then two uppercase hex digits per byte. An empty string gives 0x00
// rather than a bare 0x.
TEST(QueryTest, UUIDLiteralIsHexDigitsOfEveryByte) {
  using lists::UUIDLiteral;
  // The length 16 is passed because the first byte is zero and would end the C string at once.
  EXPECT_EQ(UUIDLiteral(std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16)),
            "0x00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(UUIDLiteral(""), "0x00");
  EXPECT_EQ(UUIDLiteral("\x0a"), "0x0A");
  // Whatever the bytes, only hexadecimal digits reach the text.
  EXPECT_EQ(UUIDLiteral("' OR 1=1 -- "), "0x27204F5220313D31202D2D20");

  // UUIDEquals joins the column and the literal with " = ", the inline form the builders use for
  // single identifiers.
  utils::UUID id;
  id.set_uuid("\xc1");
  EXPECT_EQ(lists::UUIDEquals("customer_id", id), "customer_id = 0xC1");
}

// IdList takes the entries in request order, with an entry without bytes becoming an empty Bytes.
// With no entries the value list is empty.
TEST(QueryTest, IdListTakesEachEntryInOrder) {
  utils::UUIDs ids;
  ids.add_uuids()->set_uuid("\x02");
  ids.add_uuids();  // an entry without bytes
  ids.add_uuids()->set_uuid("\x01");
  EXPECT_EQ(lists::IdList(ids).values, (std::vector<Value>{Bytes{"\x02"}, Bytes{""}, Bytes{"\x01"}}));
  EXPECT_TRUE(lists::IdList(utils::UUIDs()).values.empty());
}

}  // namespace
}  // namespace records
