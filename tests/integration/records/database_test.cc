// The ORM records on a real MariaDB server: the tables that their metadata declares, and every record
// kind through ToORM, a bound insert, a select, the scan of the row and ToPB.
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "mariadb/fixture.h"
#include "mariadb/tables.h"
#include "record_samples/kind_conversions.h"
#include "record_samples/samples.h"
#include "records/catalogue.h"
#include "records/cloud/operate_consumable.orm.h"
#include "records/cloud/operate_edit_layout.orm.h"
#include "records/cloud/operate_poi.orm.h"
#include "records/cloud/operate_task_report.orm.h"
#include "records/cloud/operate_water_data.orm.h"
#include "records/cloud/operate_zone.orm.h"

namespace mariadb_test {
namespace {

using core::Context;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using records::Bytes;
using records::Null;
using records::RecordKind;
using records::Value;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

class RecordsDatabaseTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CreateAllTables(db()).ok());
  }

  // Stores the ORM record of `record`, reads its row back by `id`, and converts it back.
  std::unique_ptr<Message> StoreAndLoad(const RecordKind& kind, const Message& record, const Value& id) {
    core::Status s = InsertRow(db(), kind.table(), records_test::RowOf(kind, record));
    EXPECT_TRUE(s.ok()) << s.message();
    return Load(kind, id);
  }

  std::unique_ptr<Message> Load(const RecordKind& kind, const Value& id) {
    auto rows = SelectRows(db(), kind.table(), QuoteName("id") + " = ?", {id});
    EXPECT_TRUE(rows.ok()) << rows.error().message();
    if (!rows.ok() || rows->size() != 1) {
      ADD_FAILURE() << "no single row for the id";
      return records_test::NewRecord(kind);
    }
    return records_test::RecordOf(kind, rows->front());
  }

  // One value of a column of a row selected by an expression.
  Value Scalar(const std::string& sql, const std::vector<Value>& args = {}) {
    auto rows = db().Query(sql, args);
    EXPECT_TRUE(rows.ok()) << rows.error().message();
    if (!rows.ok() || rows->size() != 1 || rows->front().size() != 1) return Value();
    return rows->front().front();
  }
};

// The MariaDB data type of a column: its storage type through the dialect, without its length.
std::string DataType(const records::Column& c) {
  std::string type = MariaDbText(records::StorageType(c));
  type = type.substr(0, type.find('('));
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return type == "boolean" ? "tinyint" : type;
}

TEST_F(RecordsDatabaseTest, TablesAreCreatedAsTheMetadataDeclares) {
  for (const RecordKind* kind : records::RecordKinds()) {
    const records::Table& t = kind->table();
    SCOPED_TRACE(t.name);
    auto columns = db().Query(
        "SELECT COLUMN_NAME, DATA_TYPE, COLUMN_KEY, COLUMN_DEFAULT, EXTRA FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
        {t.name});
    ASSERT_TRUE(columns.ok()) << columns.error().message();
    ASSERT_EQ(columns->size(), t.columns.size());
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      const records::Column& c = t.columns[i];
      const Row& got = (*columns)[i];
      EXPECT_EQ(got[0], Value(c.name));
      EXPECT_EQ(got[1], Value(DataType(c))) << c.name;
      EXPECT_EQ(got[2] == Value(std::string("PRI")), c.settings.primary_key) << c.name;
      const bool generated_uuid = c.settings.default_value == "(UUID_TO_BIN(UUID()))";
      EXPECT_EQ(std::holds_alternative<std::string>(got[3]) &&
                    std::get<std::string>(got[3]).find("uuid()") != std::string::npos,
                generated_uuid)
          << c.name;
      EXPECT_EQ(got[4] == Value(std::string("auto_increment")), c.settings.auto_increment) << c.name;
    }
    auto indexes = db().Query(
        "SELECT INDEX_NAME, COLUMN_NAME FROM information_schema.STATISTICS "
        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND INDEX_NAME <> 'PRIMARY' ORDER BY INDEX_NAME",
        {t.name});
    ASSERT_TRUE(indexes.ok());
    std::map<std::string, std::string> want;
    for (const records::Column& c : t.columns) {
      if (!c.settings.index.empty()) want[c.settings.index] = c.name;
    }
    std::map<std::string, std::string> got;
    for (const Row& r : *indexes) got[std::get<std::string>(r[0])] = std::get<std::string>(r[1]);
    EXPECT_EQ(got, want);
  }
}

TEST_F(RecordsDatabaseTest, EveryKindRoundTripsThroughItsTable) {
  std::int64_t serial = 0;
  for (const RecordKind* kind : records::RecordKinds()) {
    SCOPED_TRACE(kind->descriptor()->full_name());
    const FieldDescriptor* id = kind->descriptor()->FindFieldByNumber(kind->table().PrimaryKey().number);
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
      for (double density : {1.0, 0.5, 0.0}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " density " + std::to_string(density));
        auto record = records_test::Sample(kind->descriptor(), seed, density);
        // Each row its own key.
        Value key;
        ++serial;
        if (id->cpp_type() == FieldDescriptor::CPPTYPE_INT64) {
          record->GetReflection()->SetInt64(record.get(), id, serial);
          key = serial;
        } else {
          std::string bytes(16, '\0');
          for (int b = 0; b < 8; ++b)
            bytes[static_cast<std::size_t>(b)] = static_cast<char>(serial >> (8 * b));
          bytes[15] = static_cast<char>(seed);
          Message* uuid = record->GetReflection()->MutableMessage(record.get(), id);
          uuid->GetReflection()->SetString(uuid, uuid->GetDescriptor()->FindFieldByName("uuid"), bytes);
          key = Bytes{bytes};
        }
        const auto back = StoreAndLoad(*kind, *record, key);
        EXPECT_EQ(records_test::Differences(*records_test::ThereAndBack(*record), *back), "");
      }
    }
  }
}

// The ORM record type of a record message.
template <typename Pb>
using OrmOf = decltype(ToORM(std::declval<const Pb&>(), Context::Background()).value);

// Stores a record of a generated kind and reads it back: the row of its key, or, when the database
// gave the key, the row with the highest one.
template <typename Pb>
Pb RoundTrip(Connection& db, const Pb& record) {
  using Orm = OrmOf<Pb>;
  const records::Table& table = Orm::Schema();
  std::vector<Value> row;
  core::Status converted = records::ToRow<Pb, Orm>(record, Context::Background(), row);
  EXPECT_TRUE(converted.ok()) << converted.message();
  core::Status inserted = InsertRow(db, table, row);
  EXPECT_TRUE(inserted.ok()) << inserted.message();
  const records::Column& key_column = table.PrimaryKey();
  const Value& key = row[static_cast<std::size_t>(&key_column - table.columns.data())];
  const bool given = key != Value(std::int64_t{0}) && key != Value(Bytes{std::string(16, '\0')});
  auto rows =
      given ? SelectRows(db, table, QuoteName(key_column.name) + " = ?", {key}) : SelectRows(db, table);
  if (!rows.ok() || rows->empty()) {
    ADD_FAILURE() << "the row is not there";
    return {};
  }
  Pb back;
  core::Status read = records::FromRow<Pb, Orm>(rows->back(), Context::Background(), back);
  EXPECT_TRUE(read.ok()) << read.message();
  return back;
}

TEST_F(RecordsDatabaseTest, AbsentNestedMessageIsNullAndAnEmptyOneIsEmpty) {
  manage_task_map::PointOfInterest poi;
  poi.mutable_id()->set_uuid(std::string(16, '\x11'));
  poi.mutable_end_point();  // present, with nothing set: encodes to no bytes
  const manage_task_map::PointOfInterest back = RoundTrip(db(), poi);
  auto got = db().Query(
      "SELECT `start_point` IS NULL, LENGTH(`end_point`), `rectangle` IS NULL, `created_at` IS NULL, "
      "HEX(`relation_id`) "
      "FROM `point_of_interests`");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->at(0),
            (Row{std::int64_t{1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{1}, std::string(32, '0')}));
  // Both read back as present, empty messages; the absent time stays absent.
  EXPECT_TRUE(back.has_start_point() && back.has_end_point() && back.has_rectangle() &&
              back.has_relation_id());
  EXPECT_EQ(back.relation_id().uuid(), std::string(16, '\0'));
  EXPECT_FALSE(back.has_created_at());
}

TEST_F(RecordsDatabaseTest, KeysTheDatabaseGivesAndTheAllZeroUuid) {
  // A zone data record without an id: the table's default gives it one.
  manage_task_map::ZoneData data;
  data.mutable_customerid()->set_uuid(std::string(16, '\x05'));
  const auto stored = RoundTrip(db(), data);
  EXPECT_EQ(stored.id().uuid().size(), 16u);
  EXPECT_NE(stored.id().uuid(), std::string(16, '\0'));
  EXPECT_EQ(stored.customerid().uuid(), std::string(16, '\x05'));
  // Absent UUIDs are 16 zero bytes in their columns, never NULL.
  EXPECT_EQ(Scalar("SELECT HEX(`next_version`) FROM `zone_data` WHERE `next_version` IS NOT NULL"),
            Value(std::string(32, '0')));

  // A zone without an id: its key has no default, so it is the all-zero UUID, once.
  manage_task_map::ZoneInfo zone;
  zone.set_name("first");
  EXPECT_EQ(RoundTrip(db(), zone).id().uuid(), std::string(16, '\0'));
  std::vector<Value> row;
  // The conversion itself was checked by the round trip above.
  (void)records::ToRow<manage_task_map::ZoneInfo, manage_task_map::ZoneInfoORM>(zone, Context::Background(),
                                                                                row);
  core::Status again = InsertRow(db(), manage_task_map::ZoneInfoORM::Schema(), row);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.message().find("Duplicate entry"), std::string::npos) << again.message();

  // A trace numbered 0 gets the table's next number, and keeps it.
  manage_task_map::SubTaskTrace trace;
  trace.mutable_pose()->set_x(1.5);
  EXPECT_EQ(RoundTrip(db(), trace).id(), 1);
  EXPECT_EQ(RoundTrip(db(), trace).id(), 2);
}

TEST_F(RecordsDatabaseTest, MicrosecondTimesAndInt64Extremes) {
  manage_task_map::DirtyDetectData sample;
  sample.mutable_id()->set_uuid(std::string(16, '\x21'));
  sample.set_contentlength(kMin);
  sample.mutable_createdat()->set_seconds(253402300799);  // 9999-12-31T23:59:59Z
  sample.mutable_createdat()->set_nanos(999999999);
  auto back = RoundTrip(db(), sample);
  EXPECT_EQ(back.contentlength(), kMin);
  EXPECT_EQ(back.createdat().seconds(), 253402300799);
  EXPECT_EQ(back.createdat().nanos(), 999999000) << "the column keeps microseconds";

  sample.mutable_id()->set_uuid(std::string(16, '\x22'));
  sample.set_contentlength(kMax);
  sample.mutable_createdat()->set_seconds(-30610224000);  // 1000-01-01T00:00:00Z
  sample.mutable_createdat()->set_nanos(1000);
  back = RoundTrip(db(), sample);
  EXPECT_EQ(back.contentlength(), kMax);
  EXPECT_EQ(back.createdat().seconds(), -30610224000);
  EXPECT_EQ(back.createdat().nanos(), 1000);

  // Durations at the ends of the nanosecond count.
  manage_task_map::ConsumableType type;
  type.mutable_id()->set_uuid(std::string(16, '\x23'));
  type.mutable_life()->set_seconds(10000000000);
  auto life = RoundTrip(db(), type).life();
  EXPECT_EQ(life.seconds(), 9223372036);
  EXPECT_EQ(life.nanos(), 854775807);
  EXPECT_EQ(Scalar("SELECT `life` FROM `consumable_types`"), Value(kMax));
}

TEST_F(RecordsDatabaseTest, ColumnsNamedLikeKeywordsAreQuoted) {
  manage_task_map::EditLayouts edit;
  edit.mutable_id()->set_uuid(std::string(16, '\x31'));
  edit.set_order(-12);
  edit.set_type(manage_task_map::EditLayoutType(99));
  EXPECT_EQ(RoundTrip(db(), edit).order(), -12);
  EXPECT_EQ(Scalar("SELECT `type` FROM `edit_layouts` WHERE `order` = ?", {std::int64_t{-12}}),
            Value(std::int64_t{99}));

  manage_task_map::SubTaskReport report;
  report.mutable_id()->set_uuid(std::string(16, '\x32'));
  report.set_desc("desc; DROP TABLE `sub_task_reports`; --");
  EXPECT_EQ(RoundTrip(db(), report).desc(), report.desc());
}

TEST_F(RecordsDatabaseTest, AFullBlobColumnStoresWhatToOrmLetsThrough) {
  manage_task_map::ZoneData zone;
  for (int i = 0; i < 3276; ++i)
    zone.mutable_poiids()->add_uuids()->set_uuid(std::string(16, static_cast<char>(i)));
  const auto back = RoundTrip(db(), zone);
  ASSERT_EQ(back.poiids().uuids_size(), 3276);
  EXPECT_EQ(back.poiids().uuids(3275).uuid(), std::string(16, static_cast<char>(3275)));

  // One identifier more is refused before the database sees it: a database that does not refuse it
  // cuts the encoding to what the column holds.
  zone.mutable_poiids()->add_uuids()->set_uuid(std::string(16, 'x'));
  EXPECT_FALSE(ToORM(zone, Context::Background()).status.ok());
  ASSERT_TRUE(db().Exec("SET SESSION sql_mode = ''").ok());
  ASSERT_TRUE(
      db().Execute("UPDATE `zone_data` SET `poi_ids` = ?", {Bytes{zone.poiids().SerializeAsString()}}).ok());
  EXPECT_EQ(Scalar("SELECT LENGTH(`poi_ids`) FROM `zone_data`"), Value(std::int64_t{65535}));
}

}  // namespace
}  // namespace mariadb_test
