#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "mariadb/connection.h"
#include "records/table.h"
#include "records/value.h"

namespace mariadb_test {

// The MariaDB form of a storage type or default that only MySQL knows: MySQL's binary UUID
// generator "UUID_TO_BIN(UUID())" becomes "UNHEX(REPLACE(UUID(),'-',''))", and "bytea" becomes
// "longblob". Anything else is unchanged. The record metadata keeps the MySQL texts.
std::string MariaDbText(std::string_view mysql_text);

// CREATE TABLE for a record kind's table: every column by its storage type (records::StorageType),
// default and auto-increment as its tag gives them, the primary key, and one index per "index:" name.
// Every name is quoted.
std::string CreateTableSql(const records::Table& table);

// Creates the table of every record kind.
core::Status CreateAllTables(Connection& db);

// Inserts one row of column values (in table order) with every value bound. A primary key with a
// database default or an auto-increment is left out while it holds the zero value (16 zero bytes, or
// 0), so that the database gives the row its key.
core::Status InsertRow(Connection& db, const records::Table& table, const std::vector<records::Value>& row);

// Every row of the table (column values in table order), ordered by the primary key, optionally
// restricted by `where` with its arguments bound.
core::Result<std::vector<Row>> SelectRows(Connection& db, const records::Table& table,
                                          std::string_view where = {},
                                          const std::vector<records::Value>& args = {});

}  // namespace mariadb_test
