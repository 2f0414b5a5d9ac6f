// The table metadata of the record kinds: column names, table names, field order, kinds, tags and
// storage types.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "records/catalogue.h"
#include "records/naming.h"
#include "records/table.h"

namespace {

using google::protobuf::FieldDescriptor;
using records::Kind;

TEST(NamingTest, ColumnNames) {
  // The cases fix the splitting rule by example; HTTPSProxy giving http_s_proxy and IDs giving ids
  // show that the list of initialisms, not letter case alone, decides some breaks.
  const std::pair<const char*, const char*> cases[] = {
      // The rule's own examples.
      {"CreatedAt", "created_at"},
      {"ZoneID", "zone_id"},
      {"SegSetId", "seg_set_id"},
      {"PBStreamAddr", "pb_stream_addr"},
      {"HAICLevel", "haic_level"},
      {"S3Bucket", "s3_bucket"},
      {"DisinfectantMgL", "disinfectant_mg_l"},
      {"MapPbstreamMd5", "map_pbstream_md5"},
      // Initialisms at the start, inside, at the end; the first of the list wins at a position.
      {"Id", "id"},
      {"ServerId", "server_id"},
      {"APIKey", "api_key"},
      {"ServerIP", "server_ip"},
      {"UserUUID", "user_uuid"},
      {"GUIDValue", "guid_value"},
      {"UIDValue", "uid_value"},
      {"UIElement", "ui_element"},
      {"HTTPSProxy", "http_s_proxy"},
      {"UTF8Name", "utf8_name"},
      {"XSSFilter", "xss_filter"},
      {"IDs", "ids"},
      // Runs of capitals and digits, and an upper-case last letter.
      {"CUDAVersion", "cuda_version"},
      {"PosXY", "pos_xy"},
      {"LastX", "last_x"},
      {"A", "a"},
      {"Order", "order"},
      {"already_snake", "already_snake"},
  };
  for (const auto& [field, column] : cases) EXPECT_EQ(records::ColumnName(field), column) << field;
}

// Part of the service catalogue: each record and its table.
const std::map<std::string, std::string> kTables = {
    {"manage_task_map.Alert", "alerts"},
    {"manage_task_map.DeviceAlertTime", "device_alert_times"},
    {"manage_task_map.ControlToken", "control_tokens"},
    {"manage_task_map.BoardInfo", "board_infos"},
    {"manage_task_map.DeviceBoardAssociation", "device_board_associations"},
    {"manage_task_map.RobotCalibrationInfo", "robot_calibration_infos"},
    {"manage_task_map.OperateCalibrationFile", "operate_calibration_files"},
    {"manage_task_map.CompartmentData", "compartment_data"},
    {"manage_task_map.TrackData", "track_data"},
    {"manage_task_map.OperateConfigFile", "operate_config_files"},
    {"manage_task_map.ConfigGroup", "config_groups"},
    {"manage_task_map.GroupConfigRelation", "group_config_relations"},
    {"manage_task_map.RobotGroupRelation", "robot_group_relations"},
    {"manage_task_map.ConsumableType", "consumable_types"},
    {"manage_task_map.DeviceConsumable", "device_consumables"},
    {"manage_task_map.DailyReport", "daily_reports"},
    {"manage_task_map.RobotDailyReport", "robot_daily_reports"},
    {"manage_task_map.EditLayouts", "edit_layouts"},
    {"manage_task_map.IotDevice", "iot_devices"},
    {"manage_task_map.IotVendor", "iot_vendors"},
    {"manage_task_map.LiveToken", "live_tokens"},
    {"manage_task_map.MapData", "map_data"},
    {"manage_task_map.MapZoneRelation", "map_zone_relations"},
    {"manage_task_map.PointOfInterest", "point_of_interests"},
    {"manage_task_map.RobotLocation", "robot_locations"},
    {"manage_task_map.Seg", "segs"},
    {"manage_task_map.SegPoiRelation", "seg_poi_relations"},
    {"manage_task_map.SessionInfo", "session_infos"},
    {"manage_task_map.SubTask", "sub_tasks"},
    {"manage_task_map.Task", "tasks"},
    {"manage_task_map.SubTaskRelation", "sub_task_relations"},
    {"manage_task_map.TaskReport", "task_reports"},
    {"manage_task_map.SubTaskReport", "sub_task_reports"},
    {"manage_task_map.SubTaskTrace", "sub_task_traces"},
    {"manage_task_map.TaskSchedule", "task_schedules"},
    {"updown_trans_task.UpDownSyncTaskInfo", "up_down_sync_task_infos"},
    {"manage_task_map.DirtyDetectData", "dirty_detect_data"},
    {"manage_task_map.WorkOrder", "work_orders"},
    {"manage_task_map.ZoneInfo", "zone_infos"},
    {"manage_task_map.ZoneData", "zone_data"},
    {"manage_task_map.ZoneVerification", "zone_verifications"},
    {"manage_task_map.CompartmentDataController", "compartment_data_controllers"},
};

TEST(TableTest, EveryRecordKindHasItsTable) {
  std::map<std::string, std::string> got;
  // Maps each kind's full protobuf name to its table name; comparing the whole map with kTables
  // fails for a missing, extra or renamed kind alike.
  for (const records::RecordKind* kind : records::RecordKinds()) {
    got[kind->descriptor()->full_name()] = kind->table().name;
    // The table keeps the short message name, without the package.
    EXPECT_EQ(kind->table().record, kind->descriptor()->name());
  }
  // The expected names are snake case and mostly plural, yet map_data, compartment_data and
  // edit_layouts get no added s.
  EXPECT_EQ(got, kTables);
}

// The ORM field of a record field: underscores dropped, the letter after each and the first letter in
// upper case.
std::string OrmName(const std::string& field) {
  std::string out;
  // upper starts true so that the first letter is raised.
  bool upper = true;
  for (char c : field) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // Only the letter right after an underscore (or the first) is raised, and the others are kept
    // as they are, so "sub_task_maps" gives "SubTaskMaps"; the cast to unsigned char keeps
    // std::toupper away from negative values.
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

// The column kind expected for a field: UUID, Timestamp and Duration messages have their own kinds
// and every other message is a blob; a type with no kind fails the test and returns kText so the
// checks continue.
Kind KindOf(const FieldDescriptor* f) {
  switch (f->type()) {
    case FieldDescriptor::TYPE_MESSAGE: {
      const std::string& t = f->message_type()->full_name();
      if (t == "utils.UUID") return Kind::kUUID;
      if (t == "google.protobuf.Timestamp") return Kind::kDateTime;
      if (t == "google.protobuf.Duration") return Kind::kDuration;
      return Kind::kBlob;
    }
    case FieldDescriptor::TYPE_ENUM:
      return Kind::kEnum;
    case FieldDescriptor::TYPE_BYTES:
      return Kind::kBytes;
    case FieldDescriptor::TYPE_STRING:
      return Kind::kText;
    case FieldDescriptor::TYPE_INT32:
      return Kind::kInt32;
    case FieldDescriptor::TYPE_INT64:
      return Kind::kInt64;
    case FieldDescriptor::TYPE_FLOAT:
      return Kind::kFloat;
    case FieldDescriptor::TYPE_BOOL:
      return Kind::kBool;
    default:
      ADD_FAILURE() << f->full_name() << " has no column kind";
      return Kind::kText;
  }
}

TEST(TableTest, OneColumnPerSingularFieldInByteWiseNameOrder) {
  for (const records::RecordKind* kind : records::RecordKinds()) {
    const auto* d = kind->descriptor();
    const records::Table& table = kind->table();
    // The field numbers of the singular fields; each column must match one, and erasing each
    // number as it is matched leaves the set empty only if columns and fields pair one to one.
    std::set<int> numbers;
    for (int i = 0; i < d->field_count(); ++i) {
      if (!d->field(i)->is_repeated()) numbers.insert(d->field(i)->number());
    }
    ASSERT_EQ(table.columns.size(), numbers.size()) << d->full_name();
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      const records::Column& c = table.columns[i];
      const FieldDescriptor* f = d->FindFieldByNumber(c.number);
      ASSERT_NE(f, nullptr) << d->full_name() << " " << c.field;
      EXPECT_EQ(c.field, OrmName(f->name())) << f->full_name();
      EXPECT_EQ(c.kind, KindOf(f)) << f->full_name();
      EXPECT_EQ(c.name, records::ColumnName(c.field));
      if (i > 0) {
        // Strictly increasing field names require byte-wise order and also rule out two columns
        // with the same ORM field.
        EXPECT_LT(table.columns[i - 1].field, c.field) << d->full_name();
      }
      numbers.erase(c.number);
    }
    EXPECT_TRUE(numbers.empty()) << d->full_name();
    int keys = 0;
    // Exactly one column per table is the primary key, and PrimaryKey() must return that column,
    // named id.
    for (const records::Column& c : table.columns) keys += c.settings.primary_key ? 1 : 0;
    EXPECT_EQ(keys, 1) << d->full_name();
    EXPECT_EQ(table.PrimaryKey().name, "id") << d->full_name();
  }
}

TEST(TableTest, FieldNamesOfTheOrmRecords) {
  std::map<std::string, std::vector<std::string_view>> fields;
  for (const records::RecordKind* kind : records::RecordKinds()) {
    // These lists are in column order, which is ORM-field-name order, and fix that order for three
    // records.
    for (const records::Column& c : kind->table().columns)
      fields[std::string(kind->table().record)].push_back(c.field);
  }
  EXPECT_EQ(
      fields["ZoneVerification"],
      (std::vector<std::string_view>{"Id", "MapPbstreamMd5", "PcdFileMd5", "SourceDeviceId", "SourceHostname",
                                     "SourceZoneFilePath", "UsemapPgmMd5", "ZoneDataId"}));
  EXPECT_EQ(fields["SessionInfo"],
            (std::vector<std::string_view>{"ActiveUserId", "ClientId", "CloseAt", "CloseUserId", "CreatedAt",
                                           "Id", "ServerId", "SessionState", "SessionType", "Token"}));
  EXPECT_EQ(fields["ControlToken"], (std::vector<std::string_view>{"DeviceId", "ExpiredAt", "Id", "Token"}));
  // Upper-case letters sort before lower-case ones: SegID before SegSetId.
  const auto& sub_task = fields["SubTask"];
  const auto seg_id = std::find(sub_task.begin(), sub_task.end(), "SegID");
  ASSERT_NE(seg_id, sub_task.end());
  EXPECT_EQ(*std::next(seg_id), "SegSetId");
}

TEST(TableTest, ColumnTags) {
  std::map<std::string, int> tag_count;
  std::map<std::string, std::string> special;  // table.column -> tag, for the tags of few columns
  for (const records::RecordKind* kind : records::RecordKinds()) {
    for (const records::Column& c : kind->table().columns) {
      // Columns with no tag are skipped, so the counts cover tagged columns only.
      if (c.tag.empty()) continue;
      ++tag_count[std::string(c.tag)];
      // The two common tags are only counted; every other tag is listed by table and column, so
      // the full set of unusual tags is fixed below.
      if (c.tag != "type:blob" && c.tag != "type:binary(16);default:(UUID_TO_BIN(UUID()));primaryKey") {
        special[kind->table().name + "." + c.name] = c.tag;
      }
      if (c.kind == Kind::kBlob) {
        // Nested-message columns must carry an explicit blob or tinyblob type, which decides their
        // capacity.
        EXPECT_TRUE(c.tag == "type:blob" || c.tag == "type:tinyblob") << c.name;
      }
    }
  }
  // These 37 default-UUID primary keys plus the five other id tags below make 42, one key for each
  // of the 42 tables.
  EXPECT_EQ(tag_count["type:binary(16);default:(UUID_TO_BIN(UUID()));primaryKey"], 37);
  EXPECT_EQ(special, (std::map<std::string, std::string>{
                         {"board_infos.id", "type:binary(16);primaryKey"},
                         {"session_infos.id", "type:binary(16);primaryKey"},
                         {"zone_infos.id", "primaryKey"},
                         {"zone_verifications.id", "primaryKey"},
                         {"sub_task_traces.id", "primaryKey;autoIncrement"},
                         {"map_zone_relations.map_id", "type:binary(16);index:idx_map_id"},
                         {"map_zone_relations.zone_id", "type:binary(16);index:idx_zone_id"},
                         {"seg_poi_relations.seg_id", "type:binary(16);index:idx_task_id"},
                         {"seg_poi_relations.poi_id", "type:binary(16);index:idx_sub_task_id"},
                         {"sub_task_relations.task_id", "type:binary(16);index:idx_task_id"},
                         {"sub_task_relations.sub_task_id", "type:binary(16);index:idx_sub_task_id"},
                         {"group_config_relations.config_id", "type:binary(16);index:idx_config_id"},
                         {"group_config_relations.group_id", "type:binary(16);index:idx_group_id"},
                         {"robot_group_relations.robot_id", "type:binary(16);index:idx_robot_id"},
                         {"robot_group_relations.group_id", "type:binary(16);index:idx_group_id"},
                         {"iot_vendors.vendor_conf", "type:text"},
                         {"iot_devices.vendor_conf", "type:bytea"},
                         {"iot_devices.device_conf", "type:bytea"},
                         {"point_of_interests.start_point", "type:tinyblob"},
                         {"point_of_interests.end_point", "type:tinyblob"},
                         {"edit_layouts.start_point", "type:tinyblob"},
                         {"edit_layouts.end_point", "type:tinyblob"},
                         {"tasks.observation_point", "type:tinyblob"},
                         {"sub_task_traces.pose", "type:tinyblob"},
                         {"robot_locations.position", "type:tinyblob"},
                         {"robot_locations.dir", "type:tinyblob"},
                     }));
}

TEST(TableTest, TagSettingsAndStorageTypes) {
  // ParseTag splits the tag on ';' into key:value parts; a part with no value, such as primaryKey,
  // sets a flag, and the default keeps its parentheses.
  const records::TagSettings id =
      records::ParseTag("type:binary(16);default:(UUID_TO_BIN(UUID()));primaryKey");
  EXPECT_EQ(id.type, "binary(16)");
  EXPECT_EQ(id.default_value, "(UUID_TO_BIN(UUID()))");
  EXPECT_TRUE(id.primary_key);
  EXPECT_FALSE(id.auto_increment);
  const records::TagSettings index = records::ParseTag("type:binary(16);index:idx_map_id");
  EXPECT_EQ(index.index, "idx_map_id");
  EXPECT_FALSE(index.primary_key);
  const records::TagSettings serial = records::ParseTag("primaryKey;autoIncrement");
  EXPECT_TRUE(serial.primary_key && serial.auto_increment);
  // With no type part, the type stays empty.
  EXPECT_EQ(serial.type, "");

  // One column of each kind, so StorageType's default for each kind can be read below, along with
  // where a tag's type replaces it.
  const records::Table t = records::MakeTable("Example", {{"Id", 1, Kind::kUUID, "primaryKey"},
                                                          {"At", 2, Kind::kDateTime, ""},
                                                          {"Run", 3, Kind::kDuration, ""},
                                                          {"State", 4, Kind::kEnum, ""},
                                                          {"Poses", 5, Kind::kBlob, "type:blob"},
                                                          {"Conf", 6, Kind::kBytes, "type:bytea"},
                                                          {"Name", 7, Kind::kText, ""},
                                                          {"Note", 8, Kind::kText, "type:text"},
                                                          {"Count", 9, Kind::kInt32, ""},
                                                          {"Total", 10, Kind::kInt64, ""},
                                                          {"Ratio", 11, Kind::kFloat, ""},
                                                          {"On", 12, Kind::kBool, ""}});
  std::vector<std::string> types;
  for (const records::Column& c : t.columns) types.push_back(records::StorageType(c));
  // With no type in the tag, UUID gives binary(16) even under a bare primaryKey tag, date-time
  // gives datetime(6), duration gives bigint, enum gives int and text gives longtext; with a type,
  // the tag wins, as blob, bytea and text show.
  EXPECT_EQ(types, (std::vector<std::string>{"binary(16)", "datetime(6)", "bigint", "int", "blob", "bytea",
                                             "longtext", "text", "int", "bigint", "float", "boolean"}));
  // The table name comes from the record name "Example": snake case with an s added.
  EXPECT_EQ(t.name, "examples");
  EXPECT_EQ(records::BlobCapacity("tinyblob"), 255u);
  // BlobCapacity matches "BLOB" as well, so case does not matter, and it gives no value for a type
  // that is not a blob.
  EXPECT_EQ(records::BlobCapacity("BLOB"), 65535u);
  EXPECT_EQ(records::BlobCapacity("binary(16)"), std::nullopt);
}

}  // namespace
