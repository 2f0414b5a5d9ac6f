#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "records/value.h"

struct st_mysql;

namespace mariadb_test {

using Row = std::vector<records::Value>;

// One client connection (libmariadb) over a server's Unix socket. Statements with arguments are
// prepared and their arguments bound, never written into the SQL text.
//
// Bound values: null, int64 (BIGINT), double, bool (TINYINT), bytes (binary string), text (UTF-8) and
// date-time (DATETIME with microseconds; the nanoseconds below a microsecond are dropped, and a
// date-time outside the years 0 to 9999 is refused). Values read back by the column's type: integers
// as int64, FLOAT and DOUBLE as double, DATETIME, DATE and TIMESTAMP as date-time, binary strings
// and blobs as bytes, other strings as text, NULL as null.
class Connection {
 public:
  static core::Result<std::unique_ptr<Connection>> Open(const std::string& socket_path,
                                                        const std::string& database);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one statement without arguments (table definitions and the like).
  core::Status Exec(std::string_view sql);
  // Runs one statement with `args` bound to its "?" in order; the number of rows it changed.
  core::Result<std::uint64_t> Execute(std::string_view sql, const std::vector<records::Value>& args = {});
  // Runs one query with `args` bound to its "?" in order; every row it returns.
  core::Result<std::vector<Row>> Query(std::string_view sql, const std::vector<records::Value>& args = {});

 private:
  explicit Connection(st_mysql* mysql) : mysql_(mysql) {}
  st_mysql* mysql_;
};

// `name` quoted as a MariaDB identifier (backticks, a backtick inside doubled).
std::string QuoteName(std::string_view name);

}  // namespace mariadb_test
