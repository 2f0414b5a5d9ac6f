// The test server and the client connection that the record tests run on: every value kind binds
// and reads back as itself, and the server is the private one it is meant to be.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "mariadb/fixture.h"

namespace mariadb_test {
namespace {

using records::Bytes;
using records::DateTime;
using records::Null;
using records::Value;

// Checks the MariaDB server and client connection that the record tests run on, through the
// connection that DatabaseTest hands out as db(). Each test makes its own table named t, so it
// relies on starting without one. The tests check four things. The server must answer only on its
// socket, under strict sql_mode and utf8mb4. Each Value kind, Null included, must bind and read
// back equal. Values a column cannot hold, and a wrong argument count, must fail with a telling
// message. Arguments must be bound rather than spliced into the SQL.
class HarnessTest : public DatabaseTest {};

TEST_F(HarnessTest, ServerIsPrivateAndStrict) {
  auto rows = db().Query("SELECT @@skip_networking, @@sql_mode, @@character_set_server, DATABASE()");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0][0], Value(std::int64_t{1}));
  EXPECT_EQ((*rows)[0][1], Value(std::string("STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION")));
  EXPECT_EQ((*rows)[0][2], Value(std::string("utf8mb4")));
  auto server = SharedServer();
  ASSERT_TRUE(server.ok());
  // rfind from position 0 can match only at the start, so this is a prefix test on the socket
  // path.
  EXPECT_EQ((*server)->socket_path().rfind("/tmp/armctl-mariadb-", 0), 0u);
  EXPECT_GT((*server)->pid(), 0);
}

TEST_F(HarnessTest, EveryValueKindBindsAndReadsBack) {
  ASSERT_TRUE(db().Exec("CREATE TABLE t (n INT PRIMARY KEY, i BIGINT, d DOUBLE, f FLOAT, b BOOLEAN, "
                        "y BLOB, u BINARY(16), s LONGTEXT, t DATETIME(6))")
                  .ok());
  const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::string zeros(16, '\0');
  // 0001-01-01T00:00:00Z and 9999-12-31T23:59:59.999999Z, the ends of the column's range.
  const DateTime first{-62135596800, 0};
  // 999999000 nanoseconds is the largest fraction that six digits of microseconds can hold, so it
  // reads back unchanged.
  const DateTime last{253402300799, 999999000};
  const std::vector<std::vector<Value>> rows = {
      {std::int64_t{1}, kMin, -0.5, 1.25, true, Bytes{zeros}, Bytes{zeros}, std::string("grüße \u2603"),
       first},
      {std::int64_t{2}, kMax, 1e300, -3.5, false, Bytes{}, Bytes{"0123456789abcdef"}, std::string(), last},
      {std::int64_t{3}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, DateTime{1, 123456000}},
  };
  for (const auto& row : rows) {
    auto n = db().Execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", row);
    ASSERT_TRUE(n.ok()) << n.error().message();
    EXPECT_EQ(*n, 1u);
  }
  // Ordering by n lines the result rows up with the index r of rows in the loop below.
  auto got = db().Query("SELECT n, i, d, f, b, y, u, s, t FROM t WHERE n >= ? ORDER BY n", {std::int64_t{1}});
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_EQ(got->size(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      Value want = rows[r][c];
      // Booleans are small integers in MariaDB.
      if (const bool* b = std::get_if<bool>(&want)) want = std::int64_t{*b ? 1 : 0};
      EXPECT_EQ((*got)[r][c], want) << "row " << r << " column " << c;
    }
  }
  // An empty blob is not NULL.
  auto empty = db().Query("SELECT y IS NULL, LENGTH(y) FROM t WHERE n = 2");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)[0][0], Value(std::int64_t{0}));
  EXPECT_EQ((*empty)[0][1], Value(std::int64_t{0}));
}

TEST_F(HarnessTest, RefusesWhatTheColumnsCannotHold) {
  ASSERT_TRUE(db().Exec("CREATE TABLE t (y TINYBLOB, t DATETIME(6))").ok());
  auto too_long = db().Execute("INSERT INTO t (y) VALUES (?)", {Bytes{std::string(256, 'x')}});
  ASSERT_FALSE(too_long.ok());
  EXPECT_NE(too_long.error().message().find("Data too long"), std::string::npos)
      << too_long.error().message();
  // 253402300800 is one second after the last time stored above, the first second of year 10000.
  auto too_late = db().Execute("INSERT INTO t (t) VALUES (?)", {DateTime{253402300800, 0}});
  ASSERT_FALSE(too_late.ok());
  EXPECT_NE(too_late.error().message().find("outside the years 0 to 9999"), std::string::npos);
  // One placeholder with an empty argument list must be refused, and the message names both
  // counts.
  auto wrong_count = db().Execute("INSERT INTO t (y) VALUES (?)", {});
  ASSERT_FALSE(wrong_count.ok());
  EXPECT_NE(wrong_count.error().message().find("1 parameters, 0 arguments"), std::string::npos);
}

TEST_F(HarnessTest, ArgumentsAreBoundNotSpliced) {
  ASSERT_TRUE(db().Exec("CREATE TABLE t (s TEXT)").ok());
  // If this text were spliced into the SQL, it would close the quote and drop t, so finding it
  // unchanged proves it was bound.
  const std::string hostile = "x'); DROP TABLE t; -- `";
  ASSERT_TRUE(db().Execute("INSERT INTO t VALUES (?)", {hostile}).ok());
  auto got = db().Query("SELECT s FROM t WHERE s = ?", {hostile});
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0][0], Value(hostile));
  // An embedded backtick is doubled and the whole name is wrapped in backticks.
  EXPECT_EQ(QuoteName("or`der"), "`or``der`");
}

}  // namespace
}  // namespace mariadb_test
