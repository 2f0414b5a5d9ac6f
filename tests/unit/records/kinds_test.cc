// Every record kind converts to its ORM record and back by the same rules: full, partly filled and
// empty records, enumeration numbers the enumeration does not define, and the field-order
// precedence of errors with the partly filled result.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <memory>

#include "core/context.h"
#include "record_samples/kind_conversions.h"
#include "record_samples/samples.h"
#include "records/catalogue.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using records::Kind;
using records::RecordKind;
using records::Value;
using records_test::NewRecord;
using records_test::RecordOf;
using records_test::RowOf;

// The index, in declaration order, of the field a column holds.
int DeclaredAt(const RecordKind& kind, const records::Column& c) {
  // FindFieldByNumber must find the column's field; index() is the field's place in declaration
  // order, while table columns are sorted by name.
  return kind.descriptor()->FindFieldByNumber(c.number)->index();
}

TEST(KindsTest, ThereAndBackForEveryKind) {
  // Exactly 42 kinds, as many as the table map in mapping_test lists.
  ASSERT_EQ(records::RecordKinds().size(), 42u);
  for (const RecordKind* kind : records::RecordKinds()) {
    SCOPED_TRACE(kind->descriptor()->full_name());
    // Twelve seeds at two densities give 24 samples per kind.
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      for (double density : {1.0, 0.5}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " density " + std::to_string(density));
        const auto record = records_test::Sample(kind->descriptor(), seed, density);
        // The expected result is ThereAndBack of the sample, not the sample itself, because fields
        // without a column, such as repeated ones, do not return.
        const auto back = RecordOf(*kind, RowOf(*kind, *record));
        // Differences returns "" when the records agree; otherwise its text is printed with the
        // failure.
        EXPECT_EQ(records_test::Differences(*records_test::ThereAndBack(*record), *back), "");
      }
    }
  }
}

TEST(KindsTest, AbsentFieldsAreNullOrZeroColumns) {
  for (const RecordKind* kind : records::RecordKinds()) {
    SCOPED_TRACE(kind->descriptor()->full_name());
    const auto empty = NewRecord(*kind);
    const std::vector<Value> row = RowOf(*kind, *empty);
    const records::Table& table = kind->table();
    ASSERT_EQ(row.size(), table.columns.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
      const records::Column& c = table.columns[i];
      Value want;
      // Expected values for an empty record: UUID columns get 16 zero bytes; time, duration and
      // nested-message columns get null; bytes and text are empty; float is 0.0; bool is false;
      // and every other kind, enums and integers, is 0.
      switch (c.kind) {
        case Kind::kUUID:
          want = records::Bytes{std::string(16, '\0')};  // never null
          break;
        case Kind::kDateTime:
        case Kind::kDuration:
        case Kind::kBlob:
          want = records::Null{};
          break;
        case Kind::kBytes:
          want = records::Bytes{};
          break;
        case Kind::kText:
          want = std::string();
          break;
        case Kind::kFloat:
          want = 0.0;
          break;
        case Kind::kBool:
          want = false;
          break;
        default:
          want = std::int64_t{0};
      }
      EXPECT_EQ(row[i], want) << c.name;
    }
    // Back: UUIDs of 16 zero bytes and empty nested messages are present, times and durations absent.
    const auto back = RecordOf(*kind, row);
    EXPECT_EQ(records_test::Differences(*records_test::ThereAndBack(*empty), *back), "");
    for (const records::Column& c : table.columns) {
      const FieldDescriptor* f = kind->descriptor()->FindFieldByNumber(c.number);
      const bool present = back->GetReflection()->HasField(*back, f);
      // On the way back, a zero UUID and a null blob both set the field, and a null time or
      // duration leaves it unset; presence of the other kinds is not checked.
      if (c.kind == Kind::kUUID || c.kind == Kind::kBlob) {
        EXPECT_TRUE(present) << c.name;
      } else if (c.kind == Kind::kDateTime || c.kind == Kind::kDuration) {
        EXPECT_FALSE(present) << c.name;
      }
    }
  }
}

TEST(KindsTest, UndefinedEnumerationNumbersSurvive) {
  int enums = 0;
  for (const RecordKind* kind : records::RecordKinds()) {
    SCOPED_TRACE(kind->descriptor()->full_name());
    for (const records::Column& c : kind->table().columns) {
      if (c.kind != Kind::kEnum) continue;
      ++enums;
      const FieldDescriptor* f = kind->descriptor()->FindFieldByNumber(c.number);
      // Numbers that include a negative and the int32 maximum must come back as the same number,
      // neither dropped nor replaced.
      for (int number : {12345, -7, 2147483647}) {
        auto record = records_test::Sample(kind->descriptor(), 7);
        record->GetReflection()->SetEnumValue(record.get(), f, number);
        const auto back = RecordOf(*kind, RowOf(*kind, *record));
        EXPECT_EQ(back->GetReflection()->GetEnumValue(*back, f), number) << c.name;
      }
    }
  }
  // More than 30 enum columns must be found, so the loop cannot pass by seeing none.
  EXPECT_GT(enums, 30);
}

TEST(KindsTest, FirstBadUuidInFieldOrderEndsToOrmWithThePartlyFilledRecord) {
  for (const RecordKind* kind : records::RecordKinds()) {
    SCOPED_TRACE(kind->descriptor()->full_name());
    const Descriptor* d = kind->descriptor();
    const auto record = records_test::Sample(d, 3);
    const std::vector<Value> full = RowOf(*kind, *record);
    const std::vector<Value> blank = RowOf(*kind, *NewRecord(*kind));
    // Singular utils.UUID fields in declaration order; repeated ones are not checked here.
    std::vector<const FieldDescriptor*> uuids;
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      if (!f->is_repeated() && f->message_type() != nullptr &&
          f->message_type()->full_name() == "utils.UUID") {
        uuids.push_back(f);
      }
    }
    for (std::size_t k = 0; k < uuids.size(); ++k) {
      SCOPED_TRACE(uuids[k]->name());
      auto bad = records_test::Sample(d, 3);
      for (std::size_t j = k; j < uuids.size(); ++j) {
        Message* u = bad->GetReflection()->MutableMessage(bad.get(), uuids[j]);
        u->GetReflection()->SetString(u, u->GetDescriptor()->FindFieldByName("uuid"),
                                      std::string(j == k ? 15 : 17, 'x'));
      }
      std::vector<Value> row;
      core::Status s = kind->to_row(*bad, core::Context::Background(), row);
      EXPECT_EQ(s.message(), "invalid UUID (got 15 bytes)");
      for (std::size_t i = 0; i < row.size(); ++i) {
        const records::Column& c = kind->table().columns[i];
        // The row is in column order, so declaration indexes decide: columns of fields declared
        // before field k hold the full sample's values and all others hold the empty record's;
        // this relies on Sample giving the same record for seed 3 each time.
        EXPECT_EQ(row[i], DeclaredAt(*kind, c) < uuids[k]->index() ? full[i] : blank[i]) << c.name;
      }
    }
  }
}

TEST(KindsTest, FirstUndecodableBlobInFieldOrderEndsToPbWithThePartlyFilledRecord) {
  // A length-delimited field 1 announcing 5 bytes where 2 follow.
  const Value truncated = records::Bytes{
      "\x0a\x05"
      "ab"};
  int blobs = 0;
  for (const RecordKind* kind : records::RecordKinds()) {
    SCOPED_TRACE(kind->descriptor()->full_name());
    const auto record = records_test::Sample(kind->descriptor(), 5);
    const std::vector<Value> full = RowOf(*kind, *record);
    const auto expected = records_test::ThereAndBack(*record);
    const records::Table& table = kind->table();
    for (std::size_t b = 0; b < table.columns.size(); ++b) {
      if (table.columns[b].kind != Kind::kBlob) continue;
      ++blobs;
      // Every blob column declared at or after this one gets the truncated bytes, so only the
      // first of them in field order may be reported.
      const int failing = DeclaredAt(*kind, table.columns[b]);
      SCOPED_TRACE(table.columns[b].name);
      std::vector<Value> row = full;
      for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].kind == Kind::kBlob && DeclaredAt(*kind, table.columns[i]) >= failing)
          row[i] = truncated;
      }
      // got starts empty, so fields that are never reached keep their defaults, matching the
      // fields cleared in want.
      auto got = NewRecord(*kind);
      core::Status s = kind->from_row(row, core::Context::Background(), *got);
      EXPECT_EQ(s.message(), "cannot parse invalid wire-format data");
      // Fields before the failing one converted; the failing one present and empty; the rest untouched.
      auto want = std::unique_ptr<Message>(expected->New());
      want->CopyFrom(*expected);
      const Descriptor* d = kind->descriptor();
      for (int i = failing; i < d->field_count(); ++i)
        want->GetReflection()->ClearField(want.get(), d->field(i));
      // MutableMessage sets the failing field as an empty message after the clearing loop has
      // removed it.
      want->GetReflection()->MutableMessage(want.get(), d->field(failing));
      EXPECT_EQ(records_test::Differences(*want, *got), "");
    }
  }
  // More than 20 blob columns must be seen across the kinds.
  EXPECT_GT(blobs, 20);
}

}  // namespace
