#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace records {

// An instant in UTC: seconds since 1970-01-01T00:00:00Z and the nanoseconds
// within that second, always in [0, 999999999]. It spans every second count a
// protobuf time stamp can carry, far beyond what a database column holds.
struct DateTime {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// A byte string, kept apart from text: a column value of either kind is read
// back differently (a UUID column reads text as a UUID's text form).
struct Bytes {
  std::string data;
  friend auto operator<=>(const Bytes&, const Bytes&) = default;
};

// The null of a nullable column.
using Null = std::monostate;

// One column value as it travels between an ORM record and a database: bound
// into a statement or read from a result row.
using Value = std::variant<Null, std::int64_t, double, bool, Bytes, std::string, DateTime>;

// The name of a value's kind in error texts: "null", "int64", "double",
// "bool", "bytes", "text" or "datetime".
std::string_view KindName(const Value& value);

// A piece of SQL with its bound arguments, one per "?".
struct Expr {
  std::string sql;
  std::vector<Value> args;
};

}  // namespace records
