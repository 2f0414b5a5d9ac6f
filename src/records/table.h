#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace records {

// What an ORM record field holds, by the type of its record field, and the C++ type it has.
enum class Kind : std::uint8_t {
  kUUID,      // utils.UUID: gormtype::UUID, never null
  kDateTime,  // google.protobuf.Timestamp: std::optional<records::DateTime>
  kDuration,  // google.protobuf.Duration: std::optional<std::int64_t>, nanoseconds
  kEnum,      // an enumeration: std::int32_t, its number
  kBlob,      // any other message: std::optional<std::string>, its protobuf encoding
  kBytes,     // bytes: std::string
  kText,      // string: std::string
  kInt32,     // std::int32_t
  kInt64,     // std::int64_t
  kFloat,     // float
  kBool,      // bool
};

// The settings of a column tag ("type:binary(16);default:(UUID_TO_BIN(UUID()));primaryKey"): parts
// separated by ";", each "key:value" or a bare key.
struct TagSettings {
  std::string type;           // storage type, empty when the tag names none
  std::string default_value;  // "default:" text, empty for none
  std::string index;          // "index:" name, empty for none
  bool primary_key = false;
  bool auto_increment = false;
};
TagSettings ParseTag(std::string_view tag);

// One column of a record kind's table.
struct Column {
  std::string_view field;  // ORM record field
  int number;              // number of the record field it holds
  Kind kind;
  std::string_view tag;  // the column tag, as the ORM record declares it
  std::string name;      // by the naming rule
  TagSettings settings;  // read from the tag
};

// The table of one record kind: its name and its columns in the ORM record's field order.
struct Table {
  std::string_view record;  // the record message's name, without package
  std::string name;
  std::vector<Column> columns;

  // The primary-key column (every record kind has exactly one).
  const Column& PrimaryKey() const;
};

struct ColumnDecl {
  std::string_view field;
  int number;
  Kind kind;
  std::string_view tag;
};

// A table with its names derived from the record and field names.
Table MakeTable(std::string_view record, std::initializer_list<ColumnDecl> columns);

// The storage type of a column under the MySQL dialect: the tag's type when it names one, otherwise
// the type of the column's kind ("binary(16)", "datetime(6)", "bigint", "int", "float", "boolean",
// "longtext", "longblob").
std::string StorageType(const Column& column);

// How many bytes a binary column of a MySQL blob storage type holds ("tinyblob" 255, "blob" 65,535,
// "mediumblob" 16,777,215, "longblob" 4,294,967,295; letter case aside); nullopt for other types.
std::optional<std::uint64_t> BlobCapacity(std::string_view storage);

}  // namespace records
