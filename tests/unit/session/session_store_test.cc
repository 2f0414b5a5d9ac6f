/*
 * Checks SessionStore's token comparison. Each table case starts a fresh store with a session id
 * and a stored token, then asks TokenMatches about an offered one. A second test shows that each
 * Start replaces both the id and the token together, and that starting with nothing clears them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "session/session_store.h"

namespace {

// Always returns a present UUID, so Id("") is a present token with empty bytes, distinct from
// std::nullopt.
std::optional<utils::UUID> Id(const std::string& bytes) {
  utils::UUID id;
  id.set_uuid(bytes);
  return id;
}

TEST(SessionStore, TokenMatchTable) {
  // A token as a newer peer might send it: field 1 plus a field this schema lacks.
  utils::UUID with_unknown;
  // ASSERT stops the test if these bytes don't parse, so the table never holds a half-built token.
  ASSERT_TRUE(with_unknown.ParseFromString(std::string("\x0a\x01" "A" "\x48\x01", 5)));

  struct Case {
    const char* name;
    std::optional<utils::UUID> stored;
    std::optional<utils::UUID> offered;
    bool matches;
  };
  const Case cases[] = {
      {"same bytes", Id("A"), Id("A"), true},
      {"other bytes", Id("A"), Id("B"), false},
      {"nothing stored", std::nullopt, Id("A"), false},
      {"nothing offered", Id("A"), std::nullopt, false},
      {"neither: no session is no credential", std::nullopt, std::nullopt, false},
      {"present but empty is not absent", Id(""), std::nullopt, false},
      {"empty matches empty", Id(""), Id(""), true},
      {"unknown fields count", Id("A"), with_unknown, false},
      {"embedded zero bytes", Id(std::string("\0a", 2)), Id(std::string("\0b", 2)), false},
  };
  for (const auto& c : cases) {
    // A fresh store per case keeps one case's Start from leaking into the next.
    session::SessionStore store;
    store.Start(Id("session"), c.stored);
    EXPECT_EQ(store.TokenMatches(c.offered), c.matches) << c.name;
  }
}

TEST(SessionStore, LatestStartReplacesThePair) {
  session::SessionStore store;
  EXPECT_FALSE(store.Token().has_value());
  store.Start(Id("s1"), Id("A"));
  store.Start(Id("s2"), Id("B"));
  EXPECT_FALSE(store.TokenMatches(Id("A")));
  EXPECT_TRUE(store.TokenMatches(Id("B")));
  EXPECT_EQ(store.SessionId()->uuid(), "s2");
  store.Start(std::nullopt, std::nullopt);
  EXPECT_FALSE(store.SessionId().has_value());
  EXPECT_FALSE(store.TokenMatches(Id("B")));
}

}  // namespace
