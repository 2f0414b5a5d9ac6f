/*
 * Turns the records catalogue's table descriptions into MariaDB statements and runs them through
 * Connection, with arguments bound rather than pasted. Column order follows table.columns
 * throughout, so rows passed in and rows read back line up with it.
 */
#include "mariadb/tables.h"

#include "records/catalogue.h"

namespace mariadb_test {
namespace {

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // matched again.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

bool IsZero(const records::Value& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n == 0;
  if (const auto* b = std::get_if<records::Bytes>(&v)) return b->data == std::string(16, '\0');
  return false;
}

std::string ColumnList(const records::Table& table) {
  std::string out;
  for (const records::Column& c : table.columns) {
    if (!out.empty()) out += ", ";
    out += QuoteName(c.name);
  }
  return out;
}

}  // namespace

std::string MariaDbText(std::string_view mysql_text) {
  std::string out(mysql_text);
  ReplaceAll(out, "UUID_TO_BIN(UUID())", "UNHEX(REPLACE(UUID(),'-',''))");
  if (out == "bytea") out = "longblob";
  return out;
}

std::string CreateTableSql(const records::Table& table) {
  // Every column is followed by ", ", which the PRIMARY KEY clause always closes. Columns id and
  // name, with name indexed as by_name, give CREATE TABLE `t` (`id` …, `name` …, PRIMARY KEY
  // (`id`), INDEX `by_name` (`name`)).
  std::string sql = "CREATE TABLE " + QuoteName(table.name) + " (";
  for (const records::Column& c : table.columns) {
    sql += QuoteName(c.name) + " " + MariaDbText(records::StorageType(c));
    if (!c.settings.default_value.empty()) sql += " DEFAULT " + MariaDbText(c.settings.default_value);
    if (c.settings.auto_increment) sql += " AUTO_INCREMENT";
    sql += ", ";
  }
  sql += "PRIMARY KEY (" + QuoteName(table.PrimaryKey().name) + ")";
  for (const records::Column& c : table.columns) {
    if (!c.settings.index.empty())
      sql += ", INDEX " + QuoteName(c.settings.index) + " (" + QuoteName(c.name) + ")";
  }
  return sql + ")";
}

core::Status CreateAllTables(Connection& db) {
  for (const records::RecordKind* kind : records::RecordKinds()) {
    if (core::Status s = db.Exec(CreateTableSql(kind->table())); !s.ok()) return s;
  }
  return {};
}

core::Status InsertRow(Connection& db, const records::Table& table, const std::vector<records::Value>& row) {
  std::string names;
  std::string marks;
  std::vector<records::Value> args;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const records::Column& c = table.columns[i];
    const bool generated = !c.settings.default_value.empty() || c.settings.auto_increment;
    // A generated primary key whose value is 0 or 16 zero bytes is left out, so the column's
    // default or AUTO_INCREMENT fills it. row.at throws when row has fewer values than the table
    // has columns.
    if (c.settings.primary_key && generated && IsZero(row.at(i))) continue;
    names += (names.empty() ? "" : ", ") + QuoteName(c.name);
    marks += marks.empty() ? "?" : ", ?";
    args.push_back(row.at(i));
  }
  auto n =
      db.Execute("INSERT INTO " + QuoteName(table.name) + " (" + names + ") VALUES (" + marks + ")", args);
  return n.ok() ? core::Status() : core::Status(n.error());
}

core::Result<std::vector<Row>> SelectRows(Connection& db, const records::Table& table, std::string_view where,
                                          const std::vector<records::Value>& args) {
  std::string sql = "SELECT " + ColumnList(table) + " FROM " + QuoteName(table.name);
  if (!where.empty()) sql += " WHERE " + std::string(where);
  // `where` is pasted into the SQL as text, and its "?" take `args`. Ordering by the primary key
  // gives a stable row order.
  sql += " ORDER BY " + QuoteName(table.PrimaryKey().name);
  return db.Query(sql, args);
}

}  // namespace mariadb_test
