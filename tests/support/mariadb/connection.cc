/*
 * Connects tests to MariaDB through libmariadb and converts between records::Value and the
 * client's bind buffers. Execute and Query each build a Statement that prepares, binds and
 * executes the SQL, and that closes when they return. Query then binds one output buffer per
 * result column, chosen by the column's kind, and copies each fetched row into a Row. Date-times
 * cross as MYSQL_TIME through the day-count helpers.
 */
#include "mariadb/connection.h"

#include <mysql.h>

#include <cstring>
#include <mutex>

namespace mariadb_test {
namespace {

// Both builders read the text and code that the library keeps from the latest failed call, so each
// must run right after that call, before anything else uses the handle.
core::Error DbError(st_mysql* mysql, std::string_view what) {
  return core::Error::Plain("mariadb: " + std::string(what) + ": " + mysql_error(mysql) + " (" +
                            std::to_string(mysql_errno(mysql)) + ")");
}

core::Error StmtError(MYSQL_STMT* stmt, std::string_view what) {
  return core::Error::Plain("mariadb: " + std::string(what) + ": " + mysql_stmt_error(stmt) + " (" +
                            std::to_string(mysql_stmt_errno(stmt)) + ")");
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that 29 February is a year's last day, in 400-year eras of 146097
  // days. DaysFromCivil(1970, 1, 1) gives y = 1969, era = 4, yoe = 369, doy = 306 and doe =
  // 135080; then 4 * 146097 + 135080 = 719468, which the subtraction turns into day 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

core::Result<MYSQL_TIME> ToMysqlTime(const records::DateTime& t) {
  // Floors the division so a time before day 0 lands on the earlier day with a non-negative
  // in_day. For seconds = -1, days = 0 - 1 = -1 and in_day = 86399, which is 23:59:59.
  const std::int64_t days = t.seconds / 86400 - (t.seconds % 86400 < 0 ? 1 : 0);
  const std::int64_t in_day = t.seconds - days * 86400;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, year, month, day);
  if (year < 0 || year > 9999) {
    return core::Error::Plain("mariadb: date-time of " + std::to_string(t.seconds) +
                              " s outside the years 0 to 9999");
  }
  MYSQL_TIME out{};
  out.year = static_cast<unsigned>(year);
  out.month = month;
  out.day = day;
  out.hour = static_cast<unsigned>(in_day / 3600);
  out.minute = static_cast<unsigned>(in_day / 60 % 60);
  out.second = static_cast<unsigned>(in_day % 60);
  out.second_part = static_cast<unsigned long>(t.nanos / 1000);
  out.time_type = MYSQL_TIMESTAMP_DATETIME;
  return out;
}

records::DateTime FromMysqlTime(const MYSQL_TIME& t) {
  const std::int64_t days = DaysFromCivil(t.year, t.month, t.day);
  return {days * 86400 + t.hour * 3600 + t.minute * 60 + t.second,
          static_cast<std::int32_t>(t.second_part * 1000)};
}

void InitLibrary() {
  static std::once_flag once;
  // Runs the library's global set-up once per process, whichever thread opens the first
  // connection, and registers the matching teardown to run at exit.
  std::call_once(once, [] {
    mysql_library_init(0, nullptr, nullptr);
    std::atexit([] { mysql_library_end(); });
  });
}

// A prepared statement, closed with its owner.
class Statement {
 public:
  explicit Statement(st_mysql* mysql) : stmt_(mysql_stmt_init(mysql)) {}
  ~Statement() {
    if (stmt_ != nullptr) mysql_stmt_close(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  MYSQL_STMT* get() { return stmt_; }

  // Prepares `sql`, requires exactly one argument per "?", converts each argument into slots_ and
  // binds_, then executes. The binds point into slots_ and into the strings of `args`, and both
  // stay in place because everything happens inside this call.
  core::Status Run(std::string_view sql, const std::vector<records::Value>& args) {
    if (stmt_ == nullptr) return core::Error::Plain("mariadb: out of memory for a statement");
    if (mysql_stmt_prepare(stmt_, sql.data(), sql.size()) != 0) return StmtError(stmt_, "prepare");
    if (mysql_stmt_param_count(stmt_) != args.size()) {
      return core::Error::Plain("mariadb: statement has " + std::to_string(mysql_stmt_param_count(stmt_)) +
                                " parameters, " + std::to_string(args.size()) + " arguments given");
    }
    // Sized before any Bind call because Bind stores pointers into these elements; growing the
    // vector afterwards could move them.
    slots_.resize(args.size());
    binds_.assign(args.size(), MYSQL_BIND{});
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (core::Status s = Bind(args[i], slots_[i], binds_[i]); !s.ok()) return s;
    }
    if (!binds_.empty() && mysql_stmt_bind_param(stmt_, binds_.data()) != 0) return StmtError(stmt_, "bind");
    if (mysql_stmt_execute(stmt_) != 0) return StmtError(stmt_, "execute");
    return {};
  }

 private:
  struct Slot {
    long long integer = 0;
    double real = 0;
    char flag = 0;
    MYSQL_TIME time{};
    unsigned long length = 0;
  };

  static core::Status Bind(const records::Value& v, Slot& slot, MYSQL_BIND& b) {
    if (std::holds_alternative<records::Null>(v)) {
      b.buffer_type = MYSQL_TYPE_NULL;
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
      slot.integer = *i;
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &slot.integer;
    } else if (const auto* d = std::get_if<double>(&v)) {
      slot.real = *d;
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &slot.real;
    } else if (const auto* f = std::get_if<bool>(&v)) {
      slot.flag = *f ? 1 : 0;
      b.buffer_type = MYSQL_TYPE_TINY;
      b.buffer = &slot.flag;
    } else if (const auto* bytes = std::get_if<records::Bytes>(&v)) {
      // Bytes and text are not copied: the buffer points at the caller's string, and the slot
      // holds only its length.
      slot.length = bytes->data.size();
      b.buffer_type = MYSQL_TYPE_BLOB;
      b.buffer = const_cast<char*>(bytes->data.data());
      b.buffer_length = slot.length;
      b.length = &slot.length;
    } else if (const auto* text = std::get_if<std::string>(&v)) {
      slot.length = text->size();
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = const_cast<char*>(text->data());
      b.buffer_length = slot.length;
      b.length = &slot.length;
    } else {
      // Any alternative not matched above is read as a date-time. A value outside the years
      // ToMysqlTime accepts fails the whole Run.
      auto time = ToMysqlTime(std::get<records::DateTime>(v));
      if (!time.ok()) return time.error();
      slot.time = *time;
      b.buffer_type = MYSQL_TYPE_DATETIME;
      b.buffer = &slot.time;
    }
    return {};
  }

  MYSQL_STMT* stmt_;
  std::vector<Slot> slots_;
  std::vector<MYSQL_BIND> binds_;
};

enum class ColumnKind { kInteger, kReal, kTime, kBytes, kText };

// Chooses how a result column is fetched from its declared type: every integer width and YEAR as
// int64, FLOAT and DOUBLE as double, and the date types as MYSQL_TIME.
ColumnKind KindOf(const MYSQL_FIELD& f) {
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return ColumnKind::kInteger;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return ColumnKind::kReal;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return ColumnKind::kTime;
    default:
      return f.charsetnr == 63 ? ColumnKind::kBytes : ColumnKind::kText;
  }
}

}  // namespace

core::Result<std::unique_ptr<Connection>> Connection::Open(const std::string& socket_path,
                                                           const std::string& database) {
  InitLibrary();
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) return core::Error::Plain("mariadb: out of memory for a connection");
  // The Connection owns the handle from right after mysql_init, so a failed connect still frees it
  // through the destructor's mysql_close.
  std::unique_ptr<Connection> conn(new Connection(mysql));
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const char* db = database.empty() ? nullptr : database.c_str();
  if (mysql_real_connect(mysql, nullptr, "root", nullptr, db, 0, socket_path.c_str(), 0) == nullptr) {
    // DbError reads the handle's message while conn still holds it open; the handle closes only
    // when conn is destroyed on return.
    return DbError(mysql, "connect to " + socket_path);
  }
  return conn;
}

Connection::~Connection() { mysql_close(mysql_); }

// Any result set is stored and freed at once, so the connection is ready for the next command. A
// statement with no result set gives null and leaves nothing to free.
core::Status Connection::Exec(std::string_view sql) {
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return DbError(mysql_, "query");
  if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
  return {};
}

core::Result<std::uint64_t> Connection::Execute(std::string_view sql,
                                                const std::vector<records::Value>& args) {
  Statement stmt(mysql_);
  if (core::Status s = stmt.Run(sql, args); !s.ok()) return s.error();
  return static_cast<std::uint64_t>(mysql_stmt_affected_rows(stmt.get()));
}

core::Result<std::vector<Row>> Connection::Query(std::string_view sql,
                                                 const std::vector<records::Value>& args) {
  Statement stmt(mysql_);
  if (core::Status s = stmt.Run(sql, args); !s.ok()) return s.error();
  std::vector<Row> rows;
  // A statement with no result set, such as an INSERT run through Query, has no metadata and
  // yields no rows.
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt.get());
  if (meta == nullptr) return rows;
  const unsigned n = mysql_num_fields(meta);
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  // One buffer of each kind per column, sized once and never resized, because the binds keep
  // pointers into them through every fetch.
  std::vector<ColumnKind> kinds(n);
  std::vector<MYSQL_BIND> binds(n);
  std::vector<long long> integers(n);
  std::vector<double> reals(n);
  std::vector<MYSQL_TIME> times(n);
  std::vector<unsigned long> lengths(n);
  std::vector<char> nulls(n);
  for (unsigned i = 0; i < n; ++i) {
    kinds[i] = KindOf(fields[i]);
    MYSQL_BIND& b = binds[i];
    b.is_null = &nulls[i];
    b.length = &lengths[i];
    switch (kinds[i]) {
      case ColumnKind::kInteger:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &integers[i];
        break;
      case ColumnKind::kReal:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &reals[i];
        break;
      case ColumnKind::kTime:
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = &times[i];
        break;
      case ColumnKind::kBytes:
      case ColumnKind::kText:
        // Fetched column by column once the length is known.
        b.buffer_type = kinds[i] == ColumnKind::kBytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
        break;
    }
  }
  // fields points into meta, so meta is freed only after the loop above has read every field.
  mysql_free_result(meta);
  if (n > 0 && mysql_stmt_bind_result(stmt.get(), binds.data()) != 0)
    return StmtError(stmt.get(), "bind result");
  for (;;) {
    const int rc = mysql_stmt_fetch(stmt.get());
    if (rc == MYSQL_NO_DATA) break;
    // Only 1 is an error; any other non-zero code still yields the row. The string columns, bound
    // without a buffer, depend on this.
    if (rc == 1) return StmtError(stmt.get(), "fetch");
    Row& row = rows.emplace_back(n);
    for (unsigned i = 0; i < n; ++i) {
      if (nulls[i] != 0) continue;  // stays null
      switch (kinds[i]) {
        case ColumnKind::kInteger:
          row[i] = static_cast<std::int64_t>(integers[i]);
          break;
        case ColumnKind::kReal:
          row[i] = reals[i];
          break;
        case ColumnKind::kTime:
          row[i] = FromMysqlTime(times[i]);
          break;
        case ColumnKind::kBytes:
        case ColumnKind::kText: {
          // lengths[i] holds the full length the fetch reported. Fetching just this column into a
          // buffer of that size copies the value, and an empty value needs no fetch.
          std::string data(lengths[i], '\0');
          if (!data.empty()) {
            MYSQL_BIND part{};
            part.buffer_type = binds[i].buffer_type;
            part.buffer = data.data();
            part.buffer_length = data.size();
            if (mysql_stmt_fetch_column(stmt.get(), &part, i, 0) != 0)
              return StmtError(stmt.get(), "fetch column");
          }
          if (kinds[i] == ColumnKind::kBytes) {
            row[i] = records::Bytes{std::move(data)};
          } else {
            row[i] = std::move(data);
          }
          break;
        }
      }
    }
  }
  return rows;
}

// For example, a`b becomes `a``b`, and an empty name becomes a pair of backticks.
std::string QuoteName(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  out += '`';
  return out;
}

}  // namespace mariadb_test
