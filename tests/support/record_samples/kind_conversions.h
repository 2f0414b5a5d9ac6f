#pragma once

#include <google/protobuf/message.h>

#include <memory>
#include <vector>

#include "records/catalogue.h"
#include "records/value.h"

namespace records_test {

// An empty record of the kind.
std::unique_ptr<google::protobuf::Message> NewRecord(const records::RecordKind& kind);

// The column values of `record` (a message of the kind) in table order; a failed conversion fails the
// test and gives the values of the partly filled ORM record.
std::vector<records::Value> RowOf(const records::RecordKind& kind, const google::protobuf::Message& record);

// The record that `row` converts back to; a failed conversion fails the test and gives what was
// converted.
std::unique_ptr<google::protobuf::Message> RecordOf(const records::RecordKind& kind,
                                                    const std::vector<records::Value>& row);

}  // namespace records_test
