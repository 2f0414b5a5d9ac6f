/*
 * Turns a Query's conditions into one SQL expression and its bound values. Where appends a
 * condition. Render joins the conditions by AND, and WriteCondition copies each text, expanding
 * every "?" and passing list arguments to WriteList.
 */
#include "records/query.h"

#include <cctype>
#include <string_view>
#include <utility>

namespace records {
namespace {

// Whether `sql` holds " AND " or " OR " in any letter case.
bool HasAndOr(std::string_view sql) {
  std::string lower(sql);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(" and ") != std::string::npos || lower.find(" or ") != std::string::npos;
}

// With after_parenthesis set, "x IN (?)" with values {1,2} becomes "x IN (?,?)"; without it, "x IN
// ?" becomes the same. An empty list becomes "(?)" bound to null, or "(NULL)".
void WriteList(const List& list, bool after_parenthesis, Expr& out) {
  if (list.values.empty()) {
    if (after_parenthesis) {
      out.sql += '?';
      out.args.emplace_back(Null{});
    } else {
      out.sql += "(NULL)";
    }
    return;
  }
  if (!after_parenthesis) out.sql += '(';
  for (std::size_t i = 0; i < list.values.size(); ++i) {
    if (i > 0) out.sql += ',';
    out.sql += '?';
    out.args.push_back(list.values[i]);
  }
  if (!after_parenthesis) out.sql += ')';
}

core::Status WriteCondition(const Query::Condition& c, Expr& out) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < c.sql.size(); ++i) {
    if (c.sql[i] != '?') {
      out.sql += c.sql[i];
      continue;
    }
    // Once the arguments run out, the rest of the text is dropped; the count check below then
    // fails the condition.
    if (next == c.args.size()) break;
    const Arg& arg = c.args[next++];
    if (const auto* list = std::get_if<List>(&arg)) {
      WriteList(*list, i > 0 && c.sql[i - 1] == '(', out);
    } else {
      out.sql += '?';
      out.args.push_back(std::get<Value>(arg));
    }
  }
  // Counted over the whole text, so surplus arguments are refused as well as surplus marks.
  std::size_t marks = 0;
  for (char ch : c.sql) marks += ch == '?';
  if (marks != c.args.size()) {
    return core::Error::Plain("condition \"" + c.sql + "\" has " + std::to_string(marks) +
                              " placeholders and " + std::to_string(c.args.size()) + " arguments");
  }
  return {};
}

}  // namespace

Query Query::Where(std::string sql, std::vector<Arg> args) const& {
  // Copies first and reuses the rvalue overload, so the query called on is left unchanged.
  Query q = *this;
  return std::move(q).Where(std::move(sql), std::move(args));
}

Query Query::Where(std::string sql, std::vector<Arg> args) && {
  conditions_.push_back({std::move(sql), std::move(args)});
  return std::move(*this);
}

core::Result<Expr> Query::Render() const {
  Expr out;
  const bool several = conditions_.size() > 1;
  for (std::size_t i = 0; i < conditions_.size(); ++i) {
    const Condition& c = conditions_[i];
    if (i > 0) out.sql += " AND ";
    // "a = ? OR b = ?" added after "c = ?" renders as "c = ? AND (a = ? OR b = ?)"; a lone
    // condition is never enclosed.
    const bool enclose = several && HasAndOr(c.sql);
    if (enclose) out.sql += '(';
    // An error discards the partly written expression.
    if (core::Status s = WriteCondition(c, out); !s.ok()) return s.error();
    if (enclose) out.sql += ')';
  }
  return out;
}

}  // namespace records
