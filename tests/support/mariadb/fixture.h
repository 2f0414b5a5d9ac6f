#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "mariadb/connection.h"
#include "mariadb/server.h"

namespace mariadb_test {

// A test case with a database of its own on the binary's shared server. SetUp fails the case when the
// server cannot be started.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = SharedServer();
    ASSERT_TRUE(server.ok()) << server.error().message();
    auto conn = (*server)->NewDatabase();
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    db_ = std::move(*conn);
  }

  Connection& db() { return *db_; }

 private:
  std::unique_ptr<Connection> db_;
};

}  // namespace mariadb_test
