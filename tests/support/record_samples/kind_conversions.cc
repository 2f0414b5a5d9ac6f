/*
 * Wraps a record kind's row conversions for tests. NewRecord builds an empty message from the
 * kind's descriptor, and RowOf and RecordOf run to_row and from_row with a background context,
 * recording any failure through EXPECT_TRUE so the test goes on with whatever was converted.
 */
#include "record_samples/kind_conversions.h"

#include <gtest/gtest.h>

#include "core/context.h"

namespace records_test {

std::unique_ptr<google::protobuf::Message> NewRecord(const records::RecordKind& kind) {
  return std::unique_ptr<google::protobuf::Message>(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(kind.descriptor())->New());
}

std::vector<records::Value> RowOf(const records::RecordKind& kind, const google::protobuf::Message& record) {
  std::vector<records::Value> row;
  // EXPECT rather than ASSERT, because this function returns a value and the partial row is still
  // handed back.
  core::Status s = kind.to_row(record, core::Context::Background(), row);
  EXPECT_TRUE(s.ok()) << s.message();
  return row;
}

std::unique_ptr<google::protobuf::Message> RecordOf(const records::RecordKind& kind,
                                                    const std::vector<records::Value>& row) {
  auto back = NewRecord(kind);
  core::Status s = kind.from_row(row, core::Context::Background(), *back);
  EXPECT_TRUE(s.ok()) << s.message();
  return back;
}

}  // namespace records_test
