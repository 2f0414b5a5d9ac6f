/*
 * Reads column tags, builds a record kind's Table, and chooses a column's MySQL storage type and
 * blob byte limit. MakeTable parses each declared tag with ParseTag; StorageType takes the tag's
 * type before the kind's, and BlobCapacity maps a type name to a byte count.
 */
#include "records/table.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "records/naming.h"
#include "records/uuid.h"

namespace records {
namespace {

std::string Folded(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

TagSettings ParseTag(std::string_view tag) {
  TagSettings out;
  while (!tag.empty()) {
    // A part ends at the next ";" or at the end of the tag, and the removal also drops that ";".
    // An empty part such as the one between ";;" gives an empty key, which is ignored.
    const std::size_t end = std::min(tag.find(';'), tag.size());
    const std::string_view part = tag.substr(0, end);
    tag.remove_prefix(std::min(end + 1, tag.size()));
    // Only the first colon splits, so "default:(a:b)" keeps "(a:b)". Keys fold case, so
    // "primaryKey" matches, but values keep theirs. Unknown keys are ignored, and a repeated key's
    // last value wins.
    const std::size_t colon = part.find(':');
    const std::string key = Folded(part.substr(0, colon));
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : part.substr(colon + 1);
    if (key == "type") {
      out.type = value;
    } else if (key == "default") {
      out.default_value = value;
    } else if (key == "index") {
      out.index = value;
    } else if (key == "primarykey") {
      out.primary_key = true;
    } else if (key == "autoincrement") {
      out.auto_increment = true;
    }
  }
  return out;
}

// Returns the first flagged column.
const Column& Table::PrimaryKey() const {
  for (const Column& c : columns) {
    if (c.settings.primary_key) return c;
  }
  throw std::logic_error("table " + name + " has no primary key");
}

// The record name and each column's field and tag are views of the caller's strings, which must
// outlive the table.
Table MakeTable(std::string_view record, std::initializer_list<ColumnDecl> columns) {
  Table table{record, TableName(record), {}};
  table.columns.reserve(columns.size());
  for (const ColumnDecl& d : columns) {
    table.columns.push_back({d.field, d.number, d.kind, d.tag, ColumnName(d.field), ParseTag(d.tag)});
  }
  return table;
}

std::string StorageType(const Column& column) {
  if (!column.settings.type.empty()) return column.settings.type;
  switch (column.kind) {
    case Kind::kUUID:
      return std::string(gormtype::UUID::GormDataType());
    case Kind::kDateTime:
      return "datetime(6)";
    case Kind::kDuration:
    case Kind::kInt64:
      return "bigint";
    case Kind::kEnum:
    case Kind::kInt32:
      return "int";
    case Kind::kFloat:
      return "float";
    case Kind::kBool:
      return "boolean";
    case Kind::kText:
      return "longtext";
    case Kind::kBlob:
    case Kind::kBytes:
      return "longblob";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

std::optional<std::uint64_t> BlobCapacity(std::string_view storage) {
  // "MEDIUMBLOB" gives 16777215, while a type such as "varbinary(16)" gives nullopt.
  const std::string type = Folded(storage);
  if (type == "tinyblob") return 255;
  if (type == "blob") return 65535;
  if (type == "mediumblob") return 16777215;
  if (type == "longblob") return 4294967295;
  return std::nullopt;
}

}  // namespace records
