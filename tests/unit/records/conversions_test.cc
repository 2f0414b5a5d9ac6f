// Conversions of particular field kinds: durations and time stamps over their whole range, strings
// that are not UTF-8, nested messages that do not fit their column, undecodable columns, the hooks,
// and reading column values of the wrong kind.
#include <google/protobuf/timestamp.pb.h>
#include <gtest/gtest.h>

#include <limits>

#include "records/cloud/operate_consumable.orm.h"
#include "records/cloud/operate_daily_report.orm.h"
#include "records/cloud/operate_map.orm.h"
#include "records/cloud/operate_poi.orm.h"
#include "records/cloud/operate_sub_task.orm.h"
#include "records/cloud/operate_zone.orm.h"

namespace {

using namespace manage_task_map;

// The two ends of int64, used as second counts at the edges of the time-stamp range and as the
// clamped nanosecond count of a duration that overflows.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::string Id(char fill) { return std::string(16, fill); }

TEST(ConversionsTest, DurationsAreNanosecondCountsClampedToTheirRange) {
  // Each case gives a duration, the nanosecond count stored for it and the duration read back: {1
  // s, 1,500,000,000 ns} stores 2,500,000,000 and reads back as 2 s 500,000,000 ns, and {1 s, -1
  // ns} stores 999,999,999 and reads back as 0 s 999,999,999 ns; 10,000,000,000 s is past int64 as
  // nanoseconds, so it stores kMax, which reads back as 9,223,372,036 s 854,775,807 ns.
  const struct {
    std::int64_t seconds;
    std::int32_t nanos;
    std::int64_t stored;
    std::int64_t back_seconds;
    std::int32_t back_nanos;
  } cases[] = {
      {3600, 0, 3600000000000, 3600, 0},
      {1, 1500000000, 2500000000, 2, 500000000},
      {-1, -500000000, -1500000000, -1, -500000000},
      {1, -1, 999999999, 0, 999999999},
      {0, 0, 0, 0, 0},
      {9223372036, 854775807, kMax, 9223372036, 854775807},
      {10000000000, 0, kMax, 9223372036, 854775807},
      {-10000000000, 0, kMin, -9223372036, -854775808},
      {kMax, 999999999, kMax, 9223372036, 854775807},
      {kMin, -999999999, kMin, -9223372036, -854775808},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + " s " + std::to_string(c.nanos) + " ns");
    ConsumableType record;
    record.mutable_life()->set_seconds(c.seconds);
    record.mutable_life()->set_nanos(c.nanos);
    // ToORM returns the value and the status together; on error the value is only partly filled,
    // as the UTF-8 test below shows, so the status is checked first.
    auto [orm, status] = ToORM(record, core::Context::Background());
    ASSERT_TRUE(status.ok()) << status.message();
    ASSERT_TRUE(orm.Life.has_value());
    // The column holds seconds times 1e9 plus nanos, clamped instead of wrapped: {kMax s,
    // 999,999,999 ns} would overflow the multiplication, yet it stores kMax.
    EXPECT_EQ(*orm.Life, c.stored);
    auto [back, back_status] = ToPB(orm, core::Context::Background());
    ASSERT_TRUE(back_status.ok());
    // The read-back gives seconds and nanos the same sign, as the {-1 s, -500,000,000 ns} case
    // shows.
    EXPECT_EQ(back.life().seconds(), c.back_seconds);
    EXPECT_EQ(back.life().nanos(), c.back_nanos);
  }
  // Absent stays absent; a present zero duration is 0, not null.
  ConsumableType none;
  EXPECT_FALSE(ToORM(none, core::Context::Background()).value.Life.has_value());
  EXPECT_FALSE(ToPB(ConsumableTypeORM{}, core::Context::Background()).value.has_life());
  // mutable_life() makes the field present with zero seconds and nanos, without setting either.
  none.mutable_life();
  EXPECT_EQ(ToORM(none, core::Context::Background()).value.Life, std::int64_t{0});
}

TEST(ConversionsTest, TimeStampsAreInstantsOverTheWholeSecondRange) {
  // Nanos outside [0, 999,999,999] carry into the seconds, so {5 s, 1,500,000,000 ns} becomes {6,
  // 500,000,000} and {5 s, -1 ns} becomes {4, 999,999,999}; where the carry would leave int64, the
  // instant stops at the nearest end, {kMax, 999,999,999} or {kMin, 0}.
  const struct {
    std::int64_t seconds;
    std::int32_t nanos;
    records::DateTime instant;
  } cases[] = {
      {0, 0, {0, 0}},
      {-1, 999999999, {-1, 999999999}},
      {5, 1500000000, {6, 500000000}},
      {5, -1, {4, 999999999}},
      {-62135596800, 0, {-62135596800, 0}},                  // 0001-01-01T00:00:00Z
      {253402300799, 999999999, {253402300799, 999999999}},  // 9999-12-31T23:59:59.999999999Z
      {kMax, 0, {kMax, 0}},
      {kMin, 0, {kMin, 0}},
      {kMax, 1500000000, {kMax, 999999999}},  // beyond the range: its end
      {kMin, -1, {kMin, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + " s " + std::to_string(c.nanos) + " ns");
    MapData record;
    record.mutable_createdat()->set_seconds(c.seconds);
    record.mutable_createdat()->set_nanos(c.nanos);
    auto [orm, status] = ToORM(record, core::Context::Background());
    ASSERT_TRUE(status.ok());
    ASSERT_TRUE(orm.CreatedAt.has_value());
    EXPECT_EQ(*orm.CreatedAt, c.instant);
    const MapData back = ToPB(orm, core::Context::Background()).value;
    // The read-back equals the stored instant, so the normalization happens once, on the way into
    // the column.
    EXPECT_EQ(back.createdat().seconds(), c.instant.seconds);
    EXPECT_EQ(back.createdat().nanos(), c.instant.nanos);
  }
}

TEST(ConversionsTest, Utf8Check) {
  // The literal is split before "e" because a \x escape takes every hex digit that follows it, and
  // "e" is a hex digit; adjacent literals join into one string.
  for (const char* good : {"", "plain",
                           "gr\xC3\xBC\xC3\x9F"
                           "e",
                           "\xE2\x82\xAC", "\xF0\x9F\xA7\xBD", "\xF4\x8F\xBF\xBF"}) {
    EXPECT_TRUE(records::ValidUtf8(good)) << good;
  }
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80",
                          "ab\xFF", "\xF8\x88\x80\x80\x80"}) {
    EXPECT_FALSE(records::ValidUtf8(bad)) << bad;
  }
}

TEST(ConversionsTest, StringsThatAreNotUtf8AreRefusedBothWays) {
  DailyReport record;
  record.mutable_id()->set_uuid(Id('\x01'));
  record.mutable_customer_id()->set_uuid(Id('\x02'));
  record.mutable_start_time()->set_seconds(100);
  SubTaskMap* entry = record.mutable_sub_task_maps()->add_sub_task_map();
  entry->mutable_zone_id()->set_uuid("short");  // identifiers inside the list are not checked
  // The bad byte in the zone name is the record's only fault, so the message can only come from
  // the UTF-8 check.
  entry->set_zone_name("Zone \xFF");
  record.set_clean_times(3);

  // Stderr is captured across both failing conversions, so the check near the end covers both
  // directions.
  testing::internal::CaptureStderr();
  auto [orm, status] = ToORM(record, core::Context::Background());
  EXPECT_EQ(status.message(), "string field contains invalid UTF-8");
  // Filled up to the failing field.
  EXPECT_EQ(orm.Id.MarshalBinary(), Id('\x01'));
  EXPECT_EQ(orm.CustomerId.MarshalBinary(), Id('\x02'));
  EXPECT_TRUE(orm.StartTime.has_value());
  // The failing list column stays empty instead of holding the part of the list already converted.
  EXPECT_FALSE(orm.SubTaskMaps.has_value());
  // The record sets clean_times to 3, but the column is still 0, so no field after the failing one
  // was converted.
  EXPECT_EQ(orm.CleanTimes, 0);

  // The same list stored by someone else: refused on the way back.
  SubTaskMaps list = record.sub_task_maps();
  // A valid placeholder is serialized and then patched in the encoded bytes, so the bad byte
  // reaches only the decoder.
  list.mutable_sub_task_map(0)->set_zone_name("Zone ?");
  std::string bytes = list.SerializeAsString();
  // find gives the start of "Zone ?", and +5 skips "Zone " to land on the '?'.
  bytes[bytes.find("Zone ?") + 5] = '\xFF';
  DailyReportORM stored;
  stored.SubTaskMaps = bytes;
  auto [back, back_status] = ToPB(stored, core::Context::Background());
  EXPECT_EQ(back_status.message(), "string field contains invalid UTF-8");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing logs";

  // Valid text, short identifiers included, goes both ways.
  entry->set_zone_name("Zone \xF0\x9F\xA7\xBD");
  auto ok = ToORM(record, core::Context::Background());
  ASSERT_TRUE(ok.status.ok());
  auto ok_back = ToPB(ok.value, core::Context::Background());
  ASSERT_TRUE(ok_back.status.ok());
  EXPECT_EQ(ok_back.value.sub_task_maps().sub_task_map(0).zone_name(), "Zone \xF0\x9F\xA7\xBD");
  EXPECT_EQ(ok_back.value.sub_task_maps().sub_task_map(0).zone_id().uuid(), "short");
}

TEST(ConversionsTest, UndecodableColumnsAreRefused) {
  // Each case is a column value that the decoder must reject, labelled with what is wrong; "field
  // number 0" needs its explicit length of 2 because its second byte is zero and would end a C
  // string.
  const std::pair<const char*, std::string> cases[] = {
      {"truncated field", std::string("\x0a\x05"
                                      "ab")},
      {"truncated varint", std::string("\x08\xff")},
      {"wire type 7", std::string("\x0f")},
      {"field number 0", std::string("\x02\x00", 2)},
      {"nested entry truncated", std::string("\x0a\x03\x0a\x05\x0a")},
  };
  for (const auto& [what, bytes] : cases) {
    DailyReportORM orm;
    orm.SubTaskMaps = bytes;
    // Capturing stderr for each case shows that a parse failure is reported only through the
    // status.
    testing::internal::CaptureStderr();
    auto [back, status] = ToPB(orm, core::Context::Background());
    EXPECT_EQ(status.message(), "cannot parse invalid wire-format data") << what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << what;
  }
  // Null and empty bytes both give a present, empty list.
  for (std::optional<std::string> bytes : {std::optional<std::string>(), std::optional<std::string>("")}) {
    DailyReportORM orm;
    orm.SubTaskMaps = bytes;
    auto [back, status] = ToPB(orm, core::Context::Background());
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(back.has_sub_task_maps());
    EXPECT_EQ(back.sub_task_maps().sub_task_map_size(), 0);
  }
}

TEST(ConversionsTest, NestedMessagesMustFitTheirColumn) {
  // A pose that carries fields this schema does not know, as a newer peer may send.
  PointOfInterest poi;
  poi.mutable_id()->set_uuid(Id('\x07'));
  poi.set_name("dock");
  poi.mutable_start_point()->set_x(1);
  std::string unknown = "\xa2\x06";  // field 100, length-delimited
  // The varint length is 0xa0 0x02: the low seven bits of 0xa0 give 32, plus 2 × 128, which is
  // 288.
  unknown += static_cast<char>(0xa0);
  unknown += static_cast<char>(0x02);  // 288 bytes
  unknown += std::string(288, 'u');
  // MergeFromString keeps the unrecognised field as unknown data, which counts toward ByteSizeLong
  // and the column encoding.
  ASSERT_TRUE(poi.mutable_start_point()->MergeFromString(unknown));
  ASSERT_GT(poi.start_point().ByteSizeLong(), 255u);
  auto [orm, status] = ToORM(poi, core::Context::Background());
  // 301 bytes is the 292 of the unknown field (two of tag, two of length, 288 of payload) plus the
  // encoding of x = 1.
  EXPECT_EQ(status.message(),
            "start_point: the encoding takes 301 bytes, more than a tinyblob column holds (255)");
  // Name still converts although start_point fails, so Name comes before start_point in conversion
  // order.
  EXPECT_EQ(orm.Name, "dock");
  EXPECT_FALSE(orm.StartPoint.has_value());

  // 3,276 identifiers of 16 bytes fill a blob column to 65,520 bytes; one more does not fit.
  ZoneData zone;
  for (int i = 0; i < 3276; ++i) zone.mutable_poiids()->add_uuids()->set_uuid(Id(static_cast<char>(i)));
  auto fits = ToORM(zone, core::Context::Background());
  ASSERT_TRUE(fits.status.ok()) << fits.status.message();
  // Each identifier costs 20 bytes of encoding (65,520 / 3,276), so 3,277 of them take 65,540,
  // more than 65,535.
  EXPECT_EQ(fits.value.PoiIds->size(), 65520u);
  zone.mutable_poiids()->add_uuids()->set_uuid(Id('x'));
  auto too_many = ToORM(zone, core::Context::Background());
  EXPECT_EQ(too_many.status.message(),
            "poi_ids: the encoding takes 65540 bytes, more than a blob column holds (65535)");
}

// Records the calls it gets and fails where it is told to.
class Hook final : public MapDataWithBeforeToORM,
                   public MapDataWithAfterToORM,
                   public MapDataWithBeforeToPB,
                   public MapDataWithAfterToPB {
 public:
  // The name of the one hook that returns an error; while it names no hook, every hook succeeds.
  std::string fail;  // the hook that fails
  // The hook methods are const overrides, so the fields they write are mutable.
  mutable std::vector<std::string> calls;
  mutable const core::Context* seen = nullptr;

  core::Status BeforeToORM(const core::ContextPtr& ctx, MapDataORM& orm) const override {
    return Note("BeforeToORM", ctx, orm.Name);
  }
  core::Status AfterToORM(const core::ContextPtr& ctx, MapDataORM& orm) const override {
    return Note("AfterToORM", ctx, orm.Name);
  }
  core::Status BeforeToPB(const core::ContextPtr& ctx, MapData& record) const override {
    return Note("BeforeToPB", ctx, record.name());
  }
  core::Status AfterToPB(const core::ContextPtr& ctx, MapData& record) const override {
    return Note("AfterToPB", ctx, record.name());
  }

 private:
  // Every override comes through here and records the record name it saw, which shows whether the
  // fields were filled before or after that hook.
  core::Status Note(const std::string& hook, const core::ContextPtr& ctx, const std::string& name) const {
    calls.push_back(hook + "(" + name + ")");
    seen = ctx.get();
    if (hook == fail) return core::Error::Plain(hook + " refused");
    return {};
  }
};

TEST(ConversionsTest, HooksAreCalledAroundTheFieldsAndEndTheConversionOnError) {
  MapData record;
  record.set_name("atrium");
  record.mutable_id()->set_uuid(Id('\x09'));
  // A context other than Background, so seen matches only if the hooks get the caller's context.
  const auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());

  Hook hook;
  // One object fills all four hook slots, so a single calls list records the order across both
  // directions.
  const MapDataHooks hooks{&hook, &hook, &hook, &hook};
  auto orm = ToORM(record, ctx, hooks);
  ASSERT_TRUE(orm.status.ok());
  auto back = ToPB(orm.value, ctx, hooks);
  ASSERT_TRUE(back.status.ok());
  // The empty names from the before hooks show they run before any field is copied; the after
  // hooks see the complete record.
  EXPECT_EQ(hook.calls, (std::vector<std::string>{"BeforeToORM()", "AfterToORM(atrium)", "BeforeToPB()",
                                                  "AfterToPB(atrium)"}));
  EXPECT_EQ(hook.seen, ctx.get());

  // A before-hook's error comes back with the record as the hook left it; an after-hook's error with
  // the complete record.
  for (const char* failing : {"BeforeToORM", "AfterToORM"}) {
    hook.fail = failing;
    auto r = ToORM(record, ctx, hooks);
    EXPECT_EQ(r.status.message(), std::string(failing) + " refused");
    EXPECT_EQ(r.value.Name, hook.fail == "AfterToORM" ? "atrium" : "");
  }
  for (const char* failing : {"BeforeToPB", "AfterToPB"}) {
    hook.fail = failing;
    auto r = ToPB(orm.value, ctx, hooks);
    EXPECT_EQ(r.status.message(), std::string(failing) + " refused");
    EXPECT_EQ(r.value.name(), hook.fail == "AfterToPB" ? "atrium" : "");
    // has_id is false when BeforeToPB fails, so no field is filled before the error returns.
    EXPECT_EQ(r.value.has_id(), hook.fail == "AfterToPB");
  }
}

TEST(ConversionsTest, RepeatedFieldsHaveNoColumn) {
  SubTask record;
  record.add_work_list(wc_clean_task::CompartmentWorkType(1));
  // work_list is repeated on the record itself, so it has no column and is lost in the round trip.
  auto without = ToPB(ToORM(record, core::Context::Background()).value, core::Context::Background()).value;
  EXPECT_EQ(without.work_list_size(), 0);
  // toilet_work_list is a nested message stored in a blob column; even an empty one comes back
  // present.
  EXPECT_TRUE(without.has_toilet_work_list());
  EXPECT_EQ(without.toilet_work_list().work_list_size(), 0);

  record.mutable_toilet_work_list()->add_work_list(wc_clean_task::CompartmentWorkType(2));
  record.mutable_toilet_work_list()->add_work_list(wc_clean_task::CompartmentWorkType(77));
  auto with = ToPB(ToORM(record, core::Context::Background()).value, core::Context::Background()).value;
  EXPECT_EQ(with.work_list_size(), 0);
  ASSERT_EQ(with.toilet_work_list().work_list_size(), 2);
  EXPECT_EQ(with.toilet_work_list().work_list(1), 77);
}

TEST(ConversionsTest, ColumnValuesOfTheWrongKindAreRefused) {
  DeviceConsumableORM orm;
  const records::Table& t = DeviceConsumableORM::Schema();
  // Finds a column's index by name; on a miss it records a failure and returns 0, so the remaining
  // checks still run.
  auto column = [&](std::string_view name) {
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      if (t.columns[i].name == name) return i;
    }
    ADD_FAILURE() << name;
    return std::size_t{0};
  };
  // Each value has a kind the column does not take; ScanColumn returns an error naming both kinds
  // instead of converting.
  EXPECT_EQ(orm.ScanColumn(column("elapsed_count"), std::string("7")).message(),
            "Scan: unable to scan type text into int32");
  EXPECT_EQ(orm.ScanColumn(column("elapsed_count"), std::int64_t{1} << 40).message(),
            "Scan: unable to scan type int64 into int32");
  EXPECT_EQ(orm.ScanColumn(column("last_update_time"), std::int64_t{1}).message(),
            "Scan: unable to scan type int64 into date-time");
  EXPECT_EQ(orm.ScanColumn(column("elapsed_time"), 1.5).message(),
            "Scan: unable to scan type double into duration");
  EXPECT_EQ(orm.ScanColumn(column("device_id"), true).message(), "Scan: unable to scan type bool into UUID");
  EXPECT_EQ(orm.ScanColumn(99, records::Null{}).message(), "DeviceConsumableORM has no column 99");
  // A Null scanned into the duration column succeeds and leaves ElapsedTime empty.
  EXPECT_TRUE(orm.ScanColumn(column("elapsed_time"), records::Null{}).ok());
  EXPECT_FALSE(orm.ElapsedTime.has_value());
}

}  // namespace
