#pragma once

// Every record kind behind one interface, for code that handles the 42 kinds alike (creating their
// tables, converting records of any kind).

#include <span>
#include <vector>

#include "core/context.h"
#include "core/status.h"
#include "records/table.h"
#include "records/value.h"

namespace google::protobuf {
class Descriptor;
class Message;
}  // namespace google::protobuf

namespace records {

struct RecordKind {
  // The record message.
  const google::protobuf::Descriptor* (*descriptor)();
  const Table& (*table)();
  // ToORM of `record` (a message of this kind), then the ORM record's column values in table order.
  // The status is ToORM's; on error the values are those of the partly filled ORM record.
  core::Status (*to_row)(const google::protobuf::Message& record, const core::ContextPtr& ctx,
                         std::vector<Value>& row);
  // Reads column values (in table order) into an ORM record and converts it by ToPB into `record` (a
  // message of this kind), which is cleared first. On error `record` holds what was converted.
  core::Status (*from_row)(const std::vector<Value>& row, const core::ContextPtr& ctx,
                           google::protobuf::Message& record);
};

// The record kinds of every operations-record schema file, in the files' order.
std::span<const RecordKind* const> RecordKinds();

// The RecordKind operations of one kind, for the generated code.
template <typename Pb, typename Orm>
core::Status ToRow(const google::protobuf::Message& record, const core::ContextPtr& ctx,
                   std::vector<Value>& row) {
  auto converted = ToORM(static_cast<const Pb&>(record), ctx);
  const std::size_t n = Orm::Schema().columns.size();
  row.clear();
  row.reserve(n);
  for (std::size_t i = 0; i < n; ++i) row.push_back(converted.value.ColumnValue(i));
  return converted.status;
}

template <typename Pb, typename Orm>
core::Status FromRow(const std::vector<Value>& row, const core::ContextPtr& ctx,
                     google::protobuf::Message& record) {
  auto& out = static_cast<Pb&>(record);
  out.Clear();
  Orm orm;
  const std::size_t n = Orm::Schema().columns.size();
  if (row.size() != n) {
    return core::Error::Plain("a row of " + std::to_string(row.size()) + " values for " + std::to_string(n) +
                              " columns");
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (core::Status s = orm.ScanColumn(i, row[i]); !s.ok()) return s;
  }
  auto converted = ToPB(orm, ctx);
  out = std::move(converted.value);
  return converted.status;
}

}  // namespace records
