// The list builders on a real database: records of two customers stored through their conversions in
// tables made from the record metadata, each builder's query run with its values bound, and the
// selected ids compared. Among them: a search that must stay within one customer's rows, empty id
// lists that select nothing, and UUID literals that match stored identifiers.
#include <google/protobuf/stubs/strutil.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "cloud/operate_board_info.pb.h"
#include "cloud/operate_compartment.pb.h"
#include "cloud/operate_config_file.pb.h"
#include "cloud/operate_daily_report.pb.h"
#include "cloud/operate_edit_layout.pb.h"
#include "cloud/operate_iot_device.pb.h"
#include "cloud/operate_iot_vendor.pb.h"
#include "cloud/operate_map.pb.h"
#include "cloud/operate_poi.pb.h"
#include "cloud/operate_seg.pb.h"
#include "cloud/operate_sub_task.pb.h"
#include "cloud/operate_task.pb.h"
#include "cloud/operate_task_report.pb.h"
#include "cloud/operate_task_schedule.pb.h"
#include "cloud/operate_updown_sync_task.pb.h"
#include "cloud/operate_zone.pb.h"
#include "mariadb/fixture.h"
#include "mariadb/tables.h"
#include "records/catalogue.h"
#include "records/lists/board_info.h"
#include "records/lists/compartment.h"
#include "records/lists/config_file.h"
#include "records/lists/daily_report.h"
#include "records/lists/edit_layout.h"
#include "records/lists/iot_device.h"
#include "records/lists/iot_vendor.h"
#include "records/lists/map.h"
#include "records/lists/poi.h"
#include "records/lists/seg.h"
#include "records/lists/sub_task.h"
#include "records/lists/task.h"
#include "records/lists/task_report.h"
#include "records/lists/task_schedule.h"
#include "records/lists/updown_sync_task.h"
#include "records/lists/zone.h"

namespace record_lists_test {
namespace {

using namespace manage_task_map;  // NOLINT: the builders, requests and records of the record files
using Names = std::vector<std::string>;

// In the text forms below "$name" is the UUID message of a 16-byte identifier spelled as the name
// followed by dots ("$custA" is { uuid: "custA..........." }), and "$zero" the one of 16 zero bytes.
std::string Expand(const std::string& text) {
  std::string out;
  // A name runs over the letters and digits after '$' and ends at the first other character. The
  // id is passed through CEscape so that the zero bytes of $zero stay valid inside the quoted
  // string.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$') {
      out += text[i];
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    const std::string name = text.substr(i + 1, end - i - 1);
    std::string id = name == "zero" ? std::string(16, '\0') : name + std::string(16 - name.size(), '.');
    out += "{ uuid: \"" + google::protobuf::CEscape(id) + "\" }";
    // The loop's ++i then lands on the first character after the name, such as the space after
    // "$custA".
    i = end - 1;
  }
  return out;
}

// A selected id by name: the identifier without its dots, or the digits of an integer key.
std::string Name(const records::Value& id) {
  // Integer keys, as the traces have, come back as their digits. Byte keys are trimmed of trailing
  // dots, so "cfgA1..........." reads as "cfgA1".
  if (const auto* n = std::get_if<std::int64_t>(&id)) return std::to_string(*n);
  std::string s = std::get<records::Bytes>(id).data;
  return s.substr(0, s.find_last_not_of('.') + 1);
}

template <typename Message>
Message Parse(const std::string& text) {
  Message m;
  // A text that doesn't parse fails the test, but the partly filled message is still returned.
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(Expand(text), &m)) << text;
  return m;
}

// Finds the record kind by descriptor identity in the catalogue. With no match there is nothing to
// return, so after recording the failure the test binary aborts.
const records::RecordKind& KindOf(const google::protobuf::Descriptor* record) {
  for (const records::RecordKind* kind : records::RecordKinds()) {
    if (kind->descriptor() == record) return *kind;
  }
  ADD_FAILURE() << "no record kind " << record->full_name();
  std::abort();
}

struct SelectCase {
  std::string name;
  std::string request;  // text form of the list request
  Names want;           // the ids it selects, by name
};

// Seconds of 2024-01-01T00:00:00Z, for the time stamps of the records.
constexpr std::int64_t kT0 = 1704067200;
// Time stamps are text-form messages at an offset in seconds from kT0; At(100), for example, is {
// seconds: 1704067300 }.
std::string At(std::int64_t offset) { return "{ seconds: " + std::to_string(kT0 + offset) + " }"; }
// Appended to a record's text, this marks the record as deleted at kT0.
const std::string kDeleted = "DeletedAt " + At(0);

// Each test seeds a record type's table and then runs that type's builder over its cases. Seed
// must come before ExpectSelects for the same Record, since the query runs on the table that Seed
// creates.
class ListBuildersDatabaseTest : public mariadb_test::DatabaseTest {
 protected:
  // Creates the table of record type Record and stores the records given in text form, each through
  // its conversion to an ORM record.
  template <typename Record>
  void Seed(const std::vector<std::string>& records) {
    const records::RecordKind& kind = KindOf(Record::descriptor());
    // The table is made from the record kind's metadata, so its columns are the ones the
    // conversion fills.
    ASSERT_TRUE(db().Exec(mariadb_test::CreateTableSql(kind.table())).ok());
    for (const std::string& text : records) {
      std::vector<records::Value> row;
      // to_row fills `row` through the record's own conversion; a failure is reported together
      // with the record's text form.
      core::Status converted = kind.to_row(Parse<Record>(text), core::Context::Background(), row);
      ASSERT_TRUE(converted.ok()) << text << ": " << converted.message();
      core::Status stored = mariadb_test::InsertRow(db(), kind.table(), row);
      ASSERT_TRUE(stored.ok()) << text << ": " << stored.message();
    }
  }

  // The ids that `sql` with `args` selects from the table of Record, by name, in sorted order.
  template <typename Record>
  Names Select(const std::string& sql, const std::vector<records::Value>& args) {
    const records::Table& table = KindOf(Record::descriptor()).table();
    // The key's position is the pointer distance from the first column. This holds only if
    // PrimaryKey() refers to an element of table.columns.
    const auto key = static_cast<std::size_t>(&table.PrimaryKey() - table.columns.data());
    auto rows = mariadb_test::SelectRows(db(), table, sql, args);
    // A failed query is reported with its SQL and yields an empty list, which then also fails the
    // comparison unless the case expects nothing.
    EXPECT_TRUE(rows.ok()) << sql << ": " << rows.error().message();
    Names names;
    if (rows.ok()) {
      for (const mariadb_test::Row& row : *rows) names.push_back(Name(row.at(key)));
    }
    // Sorted because the database returns rows in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the builder on each request and its rendered query on the table of Record.
  template <typename Record, typename Req, typename Builder>
  void ExpectSelects(Builder builder, const std::vector<SelectCase>& cases) {
    for (const SelectCase& c : cases) {
      SCOPED_TRACE(c.name);
      // The builder gets an empty Query and returns it with its conditions added. Render then
      // joins those conditions into one WHERE text with its bound arguments.
      core::Result<records::Query> q =
          builder(Parse<Req>(c.request), core::Context::Background(), records::Query());
      ASSERT_TRUE(q.ok()) << q.error().message();
      core::Result<records::Expr> where = q->Render();
      ASSERT_TRUE(where.ok()) << where.error().message();
      Names want = c.want;
      std::sort(want.begin(), want.end());
      // The SQL is printed on a mismatch to show which condition let rows in or kept them out.
      EXPECT_EQ(Select<Record>(where->sql, where->args), want) << where->sql;
    }
  }
};

// The search of configuration files looks at three columns; with the customer's condition it must
// find that customer's files only, which the parentheses around its alternatives ensure.
TEST_F(ListBuildersDatabaseTest, ConfigSearchStaysWithinTheCustomer) {
  // For "robot", cfgA1 matches by file name, cfgA2 and cfgB1 by description, and cfgB2 by real
  // config name. cfgA3 and cfgA4 match none of the three columns.
  Seed<OperateConfigFile>({
      R"(Id $cfgA1 CustomerId $custA FileName: "robot.yaml")",
      R"(Id $cfgA2 CustomerId $custA Description: "for the robot arm" NextVersion $cfgA1)",
      R"(Id $cfgA3 CustomerId $custA FileName: "lift.yaml" RealConfigName: "lift")",
      R"(Id $cfgA4 CustomerId $custA FileName: "axb.yaml")",
      R"(Id $cfgB1 CustomerId $custB Description: "robot settings")",
      R"(Id $cfgB2 CustomerId $custB RealConfigName: "robot")",
  });
  // The cases pin down several rules. An underscore keeps its LIKE meaning, so "a_b" matches
  // "axb.yaml". The quoted text is bound as a value and matches nothing. An empty id list selects
  // nothing. $zero as next version matches rows stored without one. A customer message without
  // bytes matches no row.
  ExpectSelects<OperateConfigFile, ListConfigReq>(
      BeforeListConfig,
      {
          {"customer A's search", R"(filter { CustomerId $custA FuzzySearch: "robot" })", {"cfgA1", "cfgA2"}},
          {"customer B's search", R"(filter { CustomerId $custB FuzzySearch: "robot" })", {"cfgB1", "cfgB2"}},
          {"a search without customer",
           R"(filter { FuzzySearch: "robot" })",
           {"cfgA1", "cfgA2", "cfgB1", "cfgB2"}},
          {"an underscore matches any one character",
           R"(filter { CustomerId $custA FuzzySearch: "a_b" })",
           {"cfgA4"}},
          {"a quote is a character like any other", R"(filter { FuzzySearch: "' OR '1'='1" })", {}},
          {"ids and customer", "filter { ids { uuids $cfgA1 uuids $cfgB1 } CustomerId $custA }", {"cfgA1"}},
          {"an empty id list selects nothing", "filter { ids {} }", {}},
          {"the next version's literal", "filter { NextVersion $cfgA1 }", {"cfgA2"}},
          {"the zero next version: stored without one",
           "filter { CustomerId $custB NextVersion $zero }",
           {"cfgB1", "cfgB2"}},
          {"a customer without bytes matches no one", "filter { CustomerId {} }", {}},
      });

  // Without the parentheses the same conditions let customer A's search return customer B's rows:
  // what the rule above keeps out is really there.
  core::Result<records::Query> q =
      BeforeListConfig(Parse<ListConfigReq>(R"(filter { CustomerId $custA FuzzySearch: "robot" })"),
                       core::Context::Background(), records::Query());
  // Builds the bare form by joining each condition's SQL with AND and collecting its arguments.
  // std::get throws std::bad_variant_access for an argument that isn't a plain value.
  ASSERT_TRUE(q.ok());
  std::string bare;
  std::vector<records::Value> args;
  for (const records::Query::Condition& c : q->conditions()) {
    bare += (bare.empty() ? "" : " AND ") + c.sql;
    for (const records::Arg& a : c.args) args.push_back(std::get<records::Value>(a));
  }
  // In SQL, AND binds tighter than OR. Without parentheses, the customer condition attaches to
  // only one alternative of the search, and B's rows pass on another.
  EXPECT_EQ(Select<OperateConfigFile>(bare, args), (Names{"cfgA1", "cfgA2", "cfgB1", "cfgB2"})) << bare;
}

TEST_F(ListBuildersDatabaseTest, ConfigGroupsAndTheirRelations) {
  // "night" also matches grpB1's "night owls", but that group belongs to customer B, so A's search
  // keeps grpA1 alone.
  Seed<ConfigGroup>({
      R"(Id $grpA1 CustomerId $custA GroupName: "night shift")",
      R"(Id $grpA2 CustomerId $custA GroupName: "day shift")",
      R"(Id $grpB1 CustomerId $custB GroupName: "night owls")",
  });
  ExpectSelects<ConfigGroup, ListConfigGroupReq>(
      BeforeListConfigGroup,
      {
          {"customer A's search", R"(filter { CustomerId $custA FuzzySearch: "night" })", {"grpA1"}},
          {"ids", "filter { ids { uuids $grpA2 uuids $grpB1 } }", {"grpA2", "grpB1"}},
          {"an empty id list selects nothing", "filter { ids {} CustomerId $custA }", {}},
      });
  // gcr2 is deleted. With no filter at all, deleted rows are returned; any filter keeps to live
  // rows, so group A1 yields only gcr1.
  Seed<GroupConfigRelation>({
      "Id $gcr1 config_id $cfgA1 group_id $grpA1",
      "Id $gcr2 config_id $cfgA2 group_id $grpA1 " + kDeleted,
      "Id $gcr3 config_id $cfgA1 group_id $grpA2",
  });
  ExpectSelects<GroupConfigRelation, ListGroupConfigRelationReq>(
      BeforeListGroupConfigRelation, {
                                         {"no filter: deleted rows too", "", {"gcr1", "gcr2", "gcr3"}},
                                         {"a group's live members", "filter { GroupId $grpA1 }", {"gcr1"}},
                                         {"a file's groups", "filter { ConfigId $cfgA1 }", {"gcr1", "gcr3"}},
                                         {"an empty id list selects nothing", "filter { ids {} }", {}},
                                     });
  // rgr2 is deleted, and the ids in the filter don't narrow this builder's result, so robot1's
  // filter yields rgr1 alone.
  Seed<RobotGroupRelation>({
      "Id $rgr1 robot_id $robot1 group_id $grpA1",
      "Id $rgr2 robot_id $robot1 group_id $grpA2 " + kDeleted,
      "Id $rgr3 robot_id $robot2 group_id $grpA1",
  });
  ExpectSelects<RobotGroupRelation, ListRobotGroupRelationReq>(
      BeforeListRobotGroupRelation, {
                                        {"a robot's live groups; ids restrict nothing",
                                         "filter { RobotId $robot1 ids { uuids $rgr2 } }",
                                         {"rgr1"}},
                                        {"a group's robots", "filter { GroupId $grpA1 }", {"rgr1", "rgr3"}},
                                    });
}

TEST_F(ListBuildersDatabaseTest, BoardsAndAssociations) {
  // A missing filter and an empty one differ: the first returns deleted boards too, the second
  // only live boards. Naming a deleted board by id doesn't bring it back.
  Seed<BoardInfo>({"Id $brd1 BoardType: BOARD_AI", "Id $brd2 " + kDeleted});
  ExpectSelects<BoardInfo, ListBoardInfoReq>(
      BeforeListBoardInfo,
      {
          {"no filter: deleted boards too", "", {"brd1", "brd2"}},
          {"empty filter: live boards", "filter {}", {"brd1"}},
          {"a deleted board's id", "filter { ids { uuids $brd2 uuids $brd1 } }", {"brd1"}},
          {"an empty id list selects nothing", "filter { ids {} }", {}},
      });
  Seed<DeviceBoardAssociation>({
      "Id $dba1 DeviceId $dev1 BoardId $brd1",
      "Id $dba2 DeviceId $dev1 BoardId $brd2 " + kDeleted,
      "Id $dba3 DeviceId $dev2 BoardId $brd1",
  });
  // An id entry without bytes matches no stored id, so it selects nothing rather than being
  // skipped.
  ExpectSelects<DeviceBoardAssociation, ListDeviceBoardAssociationReq>(
      BeforeListDeviceBoardAssociation,
      {
          {"a device's live boards", "filter { deviceId $dev1 }", {"dba1"}},
          {"a board's devices", "filter { boardId $brd1 }", {"dba1", "dba3"}},
          {"an id entry without bytes matches nothing", "filter { ids { uuids {} } }", {}},
      });
}

TEST_F(ListBuildersDatabaseTest, IotDevicesAndVendors) {
  // iotA2 names iotA1 as its next version, which the last case finds among its ids.
  Seed<IotDevice>({
      "id $iotA1 CustomerId $custA type: IotDeviceTypeLift iot_vendor_id $venL",
      "id $iotA2 CustomerId $custA type: IotDeviceTypeBs NextVersion $iotA1",
      "id $iotB1 CustomerId $custB type: IotDeviceTypeLift",
  });
  // Unlike the configuration files, an empty id list here restricts nothing, and an unset type
  // filters nothing either.
  ExpectSelects<IotDevice, ListIotDeviceReq>(
      BeforeListIotDevice,
      {
          {"customer A's lifts", "filter { CustomerId $custA type: IotDeviceTypeLift }", {"iotA1"}},
          {"an empty id list and the unknown type: every device",
           "filter { ids {} }",
           {"iotA1", "iotA2", "iotB1"}},
          {"ids and next version",
           "filter { ids { uuids $iotA2 uuids $iotB1 } NextVersion $iotA1 }",
           {"iotA2"}},
      });
  // Vendors also ignore an empty id list.
  Seed<IotVendor>({"id $venL type: IotDeviceTypeLift", "id $venB type: IotDeviceTypeBs"});
  ExpectSelects<IotVendor, ListIotVendorReq>(
      BeforeListIotVendor, {
                               {"by type", "filter { type: IotDeviceTypeLift }", {"venL"}},
                               {"by ids", "filter { ids { uuids $venB } }", {"venB"}},
                               {"an empty id list: every vendor", "filter { ids {} }", {"venB", "venL"}},
                           });
}

TEST_F(ListBuildersDatabaseTest, ZonesAndCompartmentMaps) {
  // zoneA2 is deleted. No filter returns it, an empty filter keeps to live zones, and IsDeleted:
  // true selects only deleted ones.
  Seed<ZoneInfo>({
      "Id $zoneA1 CustomerId $custA",
      "Id $zoneA2 CustomerId $custA " + kDeleted,
      "Id $zoneB1 CustomerId $custB",
  });
  ExpectSelects<ZoneInfo, ListZoneInfoReq>(
      BeforeListZoneInfo,
      {
          {"no filter", "", {"zoneA1", "zoneA2", "zoneB1"}},
          {"live zones", "filter {}", {"zoneA1", "zoneB1"}},
          {"deleted zones", "filter { IsDeleted: true }", {"zoneA2"}},
          {"live among ids", "filter { ids { uuids $zoneA1 uuids $zoneA2 } }", {"zoneA1"}},
          {"an empty id list restricts nothing", "filter { ids {} }", {"zoneA1", "zoneB1"}},
      });
  // zdA2 names zdA1 as its next version, so zdA1 is the one stored without one and is customer A's
  // latest.
  Seed<ZoneData>({
      "Id $zdA1 CustomerId $custA ZoneNativeId $zoneA1",
      "Id $zdA2 CustomerId $custA ZoneNativeId $zoneA1 NextVersion $zdA1",
      "Id $zdB1 CustomerId $custB ZoneNativeId $zoneB1",
  });
  ExpectSelects<ZoneData, ListZoneDataReq>(
      BeforeListZoneData,
      {
          {"customer A's latest", "filter { CustomerId $custA NextVersion $zero }", {"zdA1"}},
          {"native zone among ids",
           "filter { ZoneNativeId $zoneA1 ids { uuids $zdA2 uuids $zdB1 } }",
           {"zdA2"}},
          {"an empty id list restricts nothing", "filter { ids {} CustomerId $custB }", {"zdB1"}},
      });
  // Confirmed deletions (EnsureDelete) are left out even when named by id, while soft deletions
  // stay in.
  Seed<CompartmentData>({
      "Id $cmp1",
      "Id $cmp2 EnsureDelete: true",
      "Id $cmp3 SoftDelete: true",
  });
  ExpectSelects<CompartmentData, ListCompartmentDataReq>(
      BeforeListCompartmentData, {
                                     {"confirmed deletions left out",
                                      "filter { ids { uuids $cmp1 uuids $cmp2 uuids $cmp3 } }",
                                      {"cmp1", "cmp3"}},
                                 });
}

TEST_F(ListBuildersDatabaseTest, MapsSegmentsPointsAndLayouts) {
  // mapA2 points on to mapA1, so customer A's latest is mapA1. A customer message without bytes
  // matches no map.
  Seed<MapData>({
      "Id $mapA1 CustomerId $custA",
      "Id $mapA2 CustomerId $custA NextVersion $mapA1",
      "Id $mapB1 CustomerId $custB",
  });
  ExpectSelects<MapData, ListMapReq>(
      BeforeListMap, {
                         {"customer A's maps", "filter { CustomerId $custA }", {"mapA1", "mapA2"}},
                         {"customer A's latest", "filter { CustomerId $custA NextVersion $zero }", {"mapA1"}},
                         {"a customer without bytes matches no one", "filter { CustomerId {} }", {}},
                     });
  Seed<MapZoneRelation>(
      {"Id $mz1 map_id $mapA1 zone_id $zoneA1", "Id $mz2 map_id $mapA1 zone_id $zoneA2 " + kDeleted});
  ExpectSelects<MapZoneRelation, ListMapZoneRelationReq>(
      BeforeListMapZoneRelation,
      {
          {"no filter: deleted links too", "", {"mz1", "mz2"}},
          {"a map's live links", "filter { MapId $mapA1 }", {"mz1"}},
          {"a map's deleted links", "filter { MapId $mapA1 IsDeleted: true }", {"mz2"}},
      });
  // Segments listed by ids include deleted ones, unlike the relation builders. The entry without
  // bytes among them matches nothing, while the other entries still select.
  Seed<Seg>({"Id $seg1", "Id $seg2 " + kDeleted, "Id $seg3"});
  ExpectSelects<Seg, ListSegReq>(BeforeListSeg,
                                 {
                                     {"ids, deleted ones included; an entry without bytes matches nothing",
                                      "filter { ids { uuids $seg1 uuids {} uuids $seg2 } }",
                                      {"seg1", "seg2"}},
                                 });
  // Links between segments and points keep to live rows unless IsDeleted: true asks for the
  // deleted ones.
  Seed<SegPoiRelation>({"Id $sp1 SegId $seg1 PoiId $poi1", "Id $sp2 SegId $seg1 PoiId $poi2 " + kDeleted});
  ExpectSelects<SegPoiRelation, ListSegPoiRelationReq>(
      BeforeListSegPoiRelation,
      {
          {"a segment's live links", "filter { SegId $seg1 }", {"sp1"}},
          {"a point's deleted links", "filter { PoiId $poi2 IsDeleted: true }", {"sp2"}},
      });
  Seed<PointOfInterest>({"id $poi1", "id $poi2"});
  ExpectSelects<PointOfInterest, ListPoiReq>(BeforeListPoi,
                                             {{"ids", "filter { ids { uuids $poi2 } }", {"poi2"}}});
  Seed<EditLayouts>({R"(id $ed1 order: 2 name: "wall")", "id $ed2", "id $ed3"});
  ExpectSelects<EditLayouts, ListEditLayoutReq>(
      BeforeListEditLayout, {
                                {"ids", "filter { ids { uuids $ed1 uuids $ed3 } }", {"ed1", "ed3"}},
                            });
}

TEST_F(ListBuildersDatabaseTest, TasksSubTasksAndSchedules) {
  // taskA2 points on to taskA1, so the NextVersion literal finds taskA2.
  Seed<Task>({
      "Id $taskA1 CustomerId $custA",
      "Id $taskA2 CustomerId $custA NextVersion $taskA1",
      "Id $taskB1 CustomerId $custB",
  });
  ExpectSelects<Task, ListTaskReq>(
      BeforeListTask, {
                          {"customer B's tasks", "filter { CustomerId $custB }", {"taskB1"}},
                          {"the next version of A1", "filter { NextVersion $taskA1 }", {"taskA2"}},
                      });
  Seed<SubTaskRelation>({
      "Id $str1 task_id $taskA1 sub_task_id $sub1",
      "Id $str2 task_id $taskA1 sub_task_id $sub2 " + kDeleted,
  });
  ExpectSelects<SubTaskRelation, ListSubTaskRelationReq>(
      BeforeListSubTaskRelation,
      {
          {"a task's live sub-tasks", "filter { task_id $taskA1 }", {"str1"}},
          {"a task's deleted sub-tasks", "filter { task_id $taskA1 IsDeleted: true }", {"str2"}},
      });
  // For sub-tasks, an empty id list binds a null and selects nothing, whereas the zone and device
  // builders ignore it. sub2 points on to sub1, so sub1 is zone A1's latest.
  Seed<SubTask>({
      "Id $sub1 ZoneID $zoneA1",
      "Id $sub2 ZoneID $zoneA1 NextVersion $sub1",
      "Id $sub3 ZoneID $zoneB1",
  });
  ExpectSelects<SubTask, ListSubTaskReq>(
      BeforeListSubTask, {
                             {"an empty id list binds a null and selects nothing", "filter { ids {} }", {}},
                             {"a zone's among ids",
                              "filter { ids { uuids $sub1 uuids $sub2 uuids $sub3 } ZoneID $zoneA1 }",
                              {"sub1", "sub2"}},
                             {"a zone's latest", "filter { ZoneID $zoneA1 NextVersion $zero }", {"sub1"}},
                         });
  // Without a filter every schedule type is listed. With one, the schedule type is applied even
  // when unset, and the unset value selects the immediate schedule here.
  Seed<TaskSchedule>({
      "Id $schA1 CustomerId $custA ScheduleType: ScheduleTypeImmediate",
      "Id $schA2 CustomerId $custA ScheduleType: ScheduleTypeNormal TaskId $taskA1 RobotId $robot1",
      "Id $schB1 CustomerId $custB ScheduleType: ScheduleTypeNormal TaskId $taskB1",
  });
  ExpectSelects<TaskSchedule, ListTaskScheduleReq>(
      BeforeListTaskSchedule,
      {
          {"no filter: every type", "", {"schA1", "schA2", "schB1"}},
          {"empty filter: immediate schedules", "filter {}", {"schA1"}},
          {"customer A's normal schedules",
           "filter { CustomerId $custA ScheduleType: ScheduleTypeNormal }",
           {"schA2"}},
          {"a task on a robot",
           "filter { TaskId $taskA1 RobotId $robot1 ScheduleType: ScheduleTypeNormal }",
           {"schA2"}},
      });
}

TEST_F(ListBuildersDatabaseTest, MapTransfersBySelectedCondition) {
  // ud1 has a chassis map and ud2 a controller; the filter's condition picks which of its fields
  // the builder applies.
  Seed<updown_trans_task::UpDownSyncTaskInfo>({
      "Id $ud1 resource_id $res1 related_chassis_map_id $mapA1",
      "Id $ud2 resource_id $res2 related_controller_id $ctl1",
  });
  // With no condition only ids apply, so the resource ids are ignored and ud1 alone is selected. A
  // condition value outside the enumeration applies no restriction.
  ExpectSelects<updown_trans_task::UpDownSyncTaskInfo, updown_trans_task::ListUpDownSyncTaskReq>(
      updown_trans_task::BeforeListUpDownSyncTask,
      {
          {"by ids", "filter { ids { uuids $ud1 } resource_ids { uuids $res2 } }", {"ud1"}},
          {"by resource ids",
           "filter { condition: LIST_UP_DOWN_SYNC_BY_RESOURCE_IDS resource_ids { uuids $res2 } }",
           {"ud2"}},
          {"by chassis map, bound",
           "filter { condition: LIST_UP_DOWN_SYNC_BY_RELATED_CHASSIS_ID related_chassis_map_id $mapA1 }",
           {"ud1"}},
          {"by controller, bound",
           "filter { condition: LIST_UP_DOWN_SYNC_BY_RELATED_CONTROLLER_ID related_controller_id $ctl1 }",
           {"ud2"}},
          {"a condition outside the enumeration selects everything",
           "filter { condition: 7 }",
           {"ud1", "ud2"}},
      });
}

TEST_F(ListBuildersDatabaseTest, ReportsByCustomerParentsAndExclusiveTimeRanges) {
  // Customer A's reports start at 100, 200 and 300, and B's at 200. Both bounds are exclusive, so
  // the range (100, 300) keeps only trA2 of customer A, and trA2 with trB1 when no customer is
  // given.
  Seed<TaskReport>({
      "id $trA1 customer_id $custA device_id $dev1 start_time " + At(100),
      "id $trA2 customer_id $custA device_id $dev2 start_time " + At(200) + " task_schedule_id $schA2",
      "id $trA3 customer_id $custA device_id $dev3 start_time " + At(300),
      "id $trB1 customer_id $custB device_id $dev1 start_time " + At(200),
  });
  // A start without a finish adds no time condition. A device and a device list both apply, so
  // dev1 within {dev1, dev2} gives trA1 and trB1. An empty device list restricts nothing.
  ExpectSelects<TaskReport, ListTaskReportReq>(
      BeforeListTaskReport,
      {
          {"customer A between its first and last: bounds excluded",
           "filter { customer_id $custA start_time " + At(100) + " finish_time " + At(300) + " }",
           {"trA2"}},
          {"a range without customer",
           "filter { start_time " + At(100) + " finish_time " + At(300) + " }",
           {"trA2", "trB1"}},
          {"a start without a finish restricts nothing",
           "filter { customer_id $custA start_time " + At(250) + " }",
           {"trA1", "trA2", "trA3"}},
          {"bounds the wrong way round select nothing",
           "filter { start_time " + At(300) + " finish_time " + At(100) + " }",
           {}},
          {"devices", "filter { device_ids { uuids $dev1 uuids $dev3 } }", {"trA1", "trA3", "trB1"}},
          {"a device and a device list",
           "filter { device_id $dev1 device_ids { uuids $dev1 uuids $dev2 } }",
           {"trA1", "trB1"}},
          {"an empty device list restricts nothing",
           "filter { device_ids {} task_schedule_id $schA2 }",
           {"trA2"}},
      });
  // Both ids apply together, so only srB has report trA1 and sub-task sub2.
  Seed<SubTaskReport>({
      "id $srA task_report_id $trA1 sub_task_id $sub1",
      "id $srB task_report_id $trA1 sub_task_id $sub2",
      "id $srC task_report_id $trA2 sub_task_id $sub2",
  });
  ExpectSelects<SubTaskReport, ListSubTaskReportReq>(
      BeforeListSubTaskReport,
      {
          {"a report's sub-task", "filter { task_report_id $trA1 sub_task_id $sub2 }", {"srB"}},
      });
  // Traces have integer ids, which Name turns into "1", "2" and "3".
  Seed<SubTaskTrace>(
      {"id: 1 sub_task_report_id $srA", "id: 2 sub_task_report_id $srA", "id: 3 sub_task_report_id $srB"});
  ExpectSelects<SubTaskTrace, ListSubTaskTraceReq>(
      BeforeListSubTaskTrace,
      {
          {"a sub-task report's trace", "filter { sub_task_report_id $srA }", {"1", "2"}},
      });
  // Only the start time is checked against both bounds. drA2 starts at 200, inside (150, 250), and
  // its finish at 999 doesn't keep it out. The range (100, 200) selects nothing, since every start
  // equals a bound.
  Seed<DailyReport>({
      "id $drA1 customer_id $custA start_time " + At(100),
      "id $drA2 customer_id $custA start_time " + At(200) + " finish_time " + At(999),
      "id $drB1 customer_id $custB start_time " + At(200),
  });
  ExpectSelects<DailyReport, ListDailyReportReq>(
      BeforeListDailyReport,
      {
          {"customer A in a range",
           "filter { customer_id $custA start_time " + At(150) + " finish_time " + At(250) + " }",
           {"drA2"}},
          {"a start equal to a bound is out",
           "filter { start_time " + At(100) + " finish_time " + At(200) + " }",
           {}},
      });
  // robot2 appears in two daily reports, and the two ids together pick rdr2.
  Seed<RobotDailyReport>({
      "id $rdr1 robot_id $robot1 daily_report_id $drA1",
      "id $rdr2 robot_id $robot2 daily_report_id $drA1",
      "id $rdr3 robot_id $robot2 daily_report_id $drA2",
  });
  ExpectSelects<RobotDailyReport, ListRobotDailyReportReq>(
      BeforeListRobotDailyReport,
      {
          {"a robot's share of a report", "filter { daily_report_id $drA1 robot_id $robot2 }", {"rdr2"}},
      });
}

}  // namespace
}  // namespace record_lists_test
