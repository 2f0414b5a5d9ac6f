#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/status.h"
#include "records/value.h"

namespace records {

// A list argument: one "?" standing for several values. A byte string is not a list; it binds as one
// value like any other (records::Bytes).
struct List {
  std::vector<Value> values;
};

// What one "?" of a condition stands for.
using Arg = std::variant<Value, List>;

// The conditions of a relational query, as the list builders add them. A value: Where returns a new
// handle and leaves the one it was called on as it was.
//
// Values reach the database only as bound arguments. A condition's text is written by the code that
// adds it and never carries outside input; Render is the one place that turns both into SQL.
class Query {
 public:
  struct Condition {
    std::string sql;
    std::vector<Arg> args;  // one per "?" of `sql`, in order
  };

  // This query with one more condition, joined to the others by AND.
  [[nodiscard]] Query Where(std::string sql, std::vector<Arg> args = {}) const&;
  [[nodiscard]] Query Where(std::string sql, std::vector<Arg> args = {}) &&;

  const std::vector<Condition>& conditions() const { return conditions_; }

  // The conditions as one SQL expression, without the keyword WHERE (empty text for no condition),
  // and the values bound to its "?" in order:
  // - the conditions are joined by " AND " in the order they were added; when there is more than
  //   one, a condition whose text holds " AND " or " OR " (any letter case) is put in parentheses, so
  //   that its alternatives stay within it;
  // - a single value, a byte string included, is one "?";
  // - a list is "(?,?,…)", or "(NULL)" without elements, which no row matches; directly after a "("
  //   of the text it is "?,?,…", or one "?" bound to null without elements.
  // Fails when a condition has more or fewer arguments than "?".
  core::Result<Expr> Render() const;

 private:
  std::vector<Condition> conditions_;
};

}  // namespace records
