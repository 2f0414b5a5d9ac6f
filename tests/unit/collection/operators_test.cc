/*
 * Checks the collection helpers against messages built from protobuf text form. Sort criteria
 * render as "tag ORDER" pairs joined by ", ". A field selection is a tree of named nodes: Add, Get
 * and Delete walk it by the parts that ToParts cuts from a path, and AllFieldStrings and Text list
 * its leaf paths. The paging helpers pick a limit and tell first and last pages apart. One test
 * builds a tree a hundred thousand levels deep to check that listing it works, then takes it apart
 * one level at a time.
 */
#include "collection/operators.h"

#include <gmock/gmock.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// A parse failure is reported as a non-fatal expectation that names the text, and the partly
// filled message is still returned. A bad fixture therefore shows up both as the parse failure and
// as the mismatch that follows.
template <typename M>
M Parse(const std::string& text) {
  M m;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &m)) << text;
  return m;
}

TEST(Sorting, TextsAndDirections) {
  // The first criterion has no order set, yet it renders and tests as ascending.
  const auto sorting =
      Parse<infoblox::api::Sorting>("criterias { tag: 'name' } criterias { tag: 'created_at' order: DESC }");
  EXPECT_EQ(collection::Text(sorting), "name ASC, created_at DESC");
  EXPECT_EQ(collection::Text(infoblox::api::Sorting()), "");
  EXPECT_TRUE(collection::IsAsc(sorting.criterias(0)));
  EXPECT_TRUE(collection::IsDesc(sorting.criterias(1)));

  // An order value outside the enum prints as its number and counts as neither direction. An empty
  // tag leaves a leading space, as in " DESC".
  const auto odd = Parse<infoblox::api::SortCriteria>("tag: 'x' order: 5");
  EXPECT_EQ(collection::Text(odd), "x 5");
  EXPECT_FALSE(collection::IsAsc(odd));
  EXPECT_FALSE(collection::IsDesc(odd));
  EXPECT_EQ(collection::Text(Parse<infoblox::api::SortCriteria>("order: DESC")), " DESC");
}

TEST(FieldSelection, SplittingPaths) {
  struct Case {
    std::string text;
    std::vector<std::string_view> delimiters;
    std::vector<std::string> parts;
  };
  // With no delimiters the dot is used. Empty segments are kept: "a." gives a trailing empty part
  // and "" gives one empty part. The second delimiter does not split "a/b.c", so "b.c" stays
  // whole. An empty delimiter splits between characters and keeps the two-byte "é" together; on
  // empty text it yields no parts at all.
  const Case cases[] = {
      {"a.b", {}, {"a", "b"}},
      {"a..b", {}, {"a", "", "b"}},
      {"a.", {}, {"a", ""}},
      {"", {}, {""}},
      {"a/b.c", {"/", "."}, {"a", "b.c"}},
      {"a::b", {"::"}, {"a", "b"}},
      {"aé.", {""}, {"a", "é", "."}},
      {"", {""}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(collection::ToParts(c.text, c.delimiters), c.parts) << c.text;
}

TEST(FieldSelection, AddDeleteGetAndList) {
  infoblox::api::FieldSelection s;
  collection::Add(s, "a.b");
  collection::Add(s, "a.c");
  collection::Add(s, "d");
  // An empty path adds nothing; it is absent from the listing below.
  collection::Add(s, "");
  EXPECT_THAT(collection::AllFieldStrings(s), UnorderedElementsAre("a.b", "a.c", "d"));
  // Text joins leaf paths with commas in no fixed order, hence the unordered match after
  // splitting.
  EXPECT_THAT(collection::ToParts(collection::Text(s), {","}), UnorderedElementsAre("a.b", "a.c", "d"));

  // An existing node is never replaced: adding an inner node's path changes nothing.
  collection::Add(s, "a");
  EXPECT_THAT(collection::AllFieldStrings(s), UnorderedElementsAre("a.b", "a.c", "d"));
  // A leaf with a path added below it becomes an inner node.
  collection::Add(s, "d/e", {"/"});
  EXPECT_THAT(collection::AllFieldStrings(s), UnorderedElementsAre("a.b", "a.c", "d.e"));

  // Get also returns inner nodes. Node "a" keeps one child per added sub-path, two here.
  const infoblox::api::Field* a = collection::Get(s, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name(), "a");
  EXPECT_EQ(a->subs().size(), 2u);
  // Get returns null for an empty path, for an unknown name, and for a path that runs past a leaf.
  EXPECT_EQ(collection::Get(s, ""), nullptr);
  EXPECT_EQ(collection::Get(s, "a.x"), nullptr);
  EXPECT_EQ(collection::Get(s, "a.b.c"), nullptr);
  // The same node is found with a custom delimiter.
  EXPECT_NE(collection::Get(s, "a|b", {"|"}), nullptr);

  // Delete returns false for a missing leaf, an empty path or an unknown first part, and leaves
  // the tree unchanged.
  EXPECT_FALSE(collection::Delete(s, "a.x"));
  EXPECT_FALSE(collection::Delete(s, ""));
  EXPECT_FALSE(collection::Delete(s, "x.b"));
  EXPECT_THAT(collection::AllFieldStrings(s), UnorderedElementsAre("a.b", "a.c", "d.e"));
  EXPECT_TRUE(collection::Delete(s, "a.b"));
  EXPECT_TRUE(collection::Delete(s, "a.c"));
  // The parent stays, a leaf again.
  EXPECT_THAT(collection::AllFieldStrings(s), UnorderedElementsAre("a", "d.e"));
  // Deleting an inner node drops its whole subtree, so "d.e" goes with it.
  EXPECT_TRUE(collection::Delete(s, "d"));
  // A single leaf renders with no comma.
  EXPECT_EQ(collection::Text(s), "a");
}

TEST(FieldSelection, PathsUseNamesAndAlwaysTheDot) {
  infoblox::api::FieldSelection s;
  // A path added with another delimiter is still listed with dots.
  collection::Add(s, "a/b", {"/"});
  // The empty middle part becomes a node with an empty name. "x..y" therefore lists unchanged, and
  // Get reaches the leaf named "y".
  collection::Add(s, "x..y");
  EXPECT_THAT(collection::AllFieldStrings(s), UnorderedElementsAre("a.b", "x..y"));
  EXPECT_EQ(collection::Get(s, "x..y")->name(), "y");

  // Names, not keys, make the listed paths.
  const auto built = Parse<infoblox::api::FieldSelection>(
      "fields { key: 'k' value { name: 'n' subs { key: 'k2' value { name: 'n2' } } } }");
  EXPECT_THAT(collection::AllFieldStrings(built), UnorderedElementsAreArray({"n.n2"}));
  EXPECT_TRUE(collection::AllFieldStrings(infoblox::api::FieldSelection()).empty());
  EXPECT_EQ(collection::Text(infoblox::api::FieldSelection()), "");
}

// A selection built in code nests as deep as its path is long; listing it must not recurse per level.
TEST(FieldSelection, DeepPathsAreListed) {
  std::string path = "a";
  // Builds "a.a.….a" with 100000 parts.
  for (int i = 1; i < 100000; ++i) path += ".a";
  infoblox::api::FieldSelection s;
  collection::Add(s, path);
  collection::Add(s, "c");
  EXPECT_THAT(collection::AllFieldStrings(s), UnorderedElementsAre(path, "c"));
  EXPECT_THAT(collection::ToParts(collection::Text(s), {","}), UnorderedElementsAre(path, "c"));
  ASSERT_NE(collection::Get(s, path), nullptr);
  EXPECT_TRUE(collection::Delete(s, path));
  // Removing the deepest leaf leaves its parent as a leaf, so the listed path loses its last ".a".
  EXPECT_THAT(collection::AllFieldStrings(s), UnorderedElementsAre(path.substr(0, path.size() - 2), "c"));

  // Taken apart from the top: protobuf's own destructors recurse once per level.
  infoblox::api::Field node;
  // Each pass moves the child's subtree into a temporary and swaps it up, so the Field left in
  // "next" holds only an emptied child. Every Field destroyed in the loop is therefore at most two
  // levels deep. The emptied "a" entry stays in s.
  node.Swap(&s.mutable_fields()->at("a"));
  while (!node.subs().empty()) {
    infoblox::api::Field next;
    next.Swap(&node.mutable_subs()->begin()->second);
    node.Swap(&next);
  }
}

TEST(Paging, DefaultsAndMarkers) {
  struct LimitCase {
    std::string pagination;  // text form; "absent" for none
    std::vector<std::int32_t> defaults;
    std::int32_t limit;
  };
  // A missing pagination and an unset limit behave alike: they take the first default if it is
  // positive, else 1000. A negative first default is ignored, and {0, 7} gives 1000 rather than 7.
  // A limit that is set, even -1, is returned unchanged.
  const LimitCase limits[] = {
      {"absent", {}, 1000}, {"", {}, 1000},          {"", {50}, 50},        {"", {-5}, 1000},
      {"", {0, 7}, 1000},   {"limit: 20", {50}, 20}, {"limit: -1", {}, -1},
  };
  for (const auto& c : limits) {
    // "absent" passes nullptr; p is still parsed from empty text but goes unused.
    const auto p = Parse<infoblox::api::Pagination>(c.pagination == "absent" ? "" : c.pagination);
    EXPECT_EQ(collection::DefaultLimit(c.pagination == "absent" ? nullptr : &p, c.defaults), c.limit)
        << c.pagination;
  }

  const auto first_page = [](const std::string& text) {
    const auto p = Parse<infoblox::api::Pagination>(text);
    return collection::FirstPage(&p);
  };
  // A null pagination counts as the first page. The token "null" makes a first page even at offset
  // 40. Without a token, offset 40 is not a first page, and "NULL" at offset 1 is not one either,
  // while "abc" at offset 0 is.
  EXPECT_TRUE(collection::FirstPage(nullptr));
  EXPECT_TRUE(first_page("page_token: 'null' offset: 40"));
  EXPECT_FALSE(first_page("offset: 40"));
  EXPECT_TRUE(first_page("page_token: 'abc'"));
  EXPECT_FALSE(first_page("page_token: 'NULL' offset: 1"));

  // Null page info does not mean the end.
  EXPECT_FALSE(collection::NoMore(nullptr));
  infoblox::api::PageInfo info =
      Parse<infoblox::api::PageInfo>("page_token: 'next' size: 3 offset: 1073741823");
  EXPECT_FALSE(collection::NoMore(&info));
  // SetLastOffset sets the offset to 1073741824 and leaves the token and size unchanged; that
  // offset then reads as the last page.
  collection::SetLastOffset(info);
  EXPECT_EQ(info.offset(), 1073741824);
  EXPECT_EQ(info.page_token(), "next");
  EXPECT_EQ(info.size(), 3);
  EXPECT_TRUE(collection::NoMore(&info));

  infoblox::api::PageInfo token;
  // SetLastToken writes "null" as the token and leaves the offset at 0, which NoMore also reads as
  // the end.
  collection::SetLastToken(token);
  EXPECT_EQ(token.page_token(), "null");
  EXPECT_EQ(token.offset(), 0);
  EXPECT_TRUE(collection::NoMore(&token));
}

TEST(Searching, TextIsTheQuery) {
  // The query is returned verbatim, outer and inner spaces included.
  EXPECT_EQ(collection::Text(Parse<infoblox::api::Searching>("query: ' a  b '")), " a  b ");
}

}  // namespace
