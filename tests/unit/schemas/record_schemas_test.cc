// The operations-record schema files as peers see them through the descriptor pool: paths, imports
// (the toolkit under its record import path), services with their HTTP rules and options, message
// order, the deviations of single resources, and the toolkit types resolving by name.

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "descriptor_cases.h"
#include "google/api/annotations.pb.h"
#include "options/gorm.pb.h"
#include "utils/service_version.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;
using google::protobuf::MethodDescriptor;
using testing::ElementsAre;
using testing::ElementsAreArray;

using schematest::Pool;

// Import path that the record files write for the toolkit. The pool registers the toolkit's file
// under another name, so looking up this path finds nothing while the toolkit's types still
// resolve; the test at 190 checks both halves.
constexpr char kAtlas[] = "atlas/query/v1/collection_operators.proto";

// The file's imports as it names them.
std::vector<std::string> Imports(const std::string& path) {
  // The import names come from the compiled descriptor proto, not from the FileDescriptor. The
  // pool's dependency pointer for the kAtlas import is null, so that import's name could not be
  // read through it.
  const FileDescriptorProto proto = schematest::Compiled(path);
  // Keeps the imports in declaration order, because the tests compare them with ElementsAreArray,
  // which checks order as well as content.
  return {proto.dependency().begin(), proto.dependency().end()};
}

// The seven imports, in this exact order, of every file whose case row uses kCommon unchanged. The
// daily report holds the same names in another order, so its row spells them out.
const std::vector<std::string> kCommon = {
    "utils/uuid.proto",          "google/protobuf/empty.proto",     "options/gorm.proto", kAtlas,
    "google/api/annotations.proto", "google/protobuf/timestamp.proto", "google/protobuf/field_mask.proto"};

// Splices extra imports around the shared list: the first kCommon entry, then after_uuid, then the
// rest of kCommon, then last. For example, CommonPlus({"robot/pose.proto"}, {}) gives
// utils/uuid.proto, robot/pose.proto, google/protobuf/empty.proto and the five that follow, eight
// names in all.
std::vector<std::string> CommonPlus(std::vector<std::string> after_uuid, std::vector<std::string> last) {
  // The uuid import goes first on its own, so the inserts that follow can place after_uuid between
  // it and the remaining shared imports.
  std::vector<std::string> out = {kCommon.front()};
  out.insert(out.end(), after_uuid.begin(), after_uuid.end());
  // begin() + 1 skips the uuid entry already placed, so no import appears twice.
  out.insert(out.end(), kCommon.begin() + 1, kCommon.end());
  out.insert(out.end(), last.begin(), last.end());
  return out;
}

// "VERB path body" of a method's rule.
std::string Rule(const MethodDescriptor& m) {
  // A method without an HTTP rule renders as "none", so a missing rule fails a comparison with
  // readable text instead of reading a default rule.
  if (!m.options().HasExtension(google::api::http)) return "none";
  const auto& rule = m.options().GetExtension(google::api::http);
  // Only the GET and POST patterns are read. A non-empty GET path wins, and otherwise the POST
  // path is used.
  std::string out = !rule.get().empty() ? "GET " + rule.get() : "POST " + rule.post();
  // The body is appended only when set, so reads end at the path ("GET /api/v1/gorm/alert/read")
  // and writes end with their body ("POST /api/v1/gorm/alert/update *").
  if (!rule.body().empty()) out += " " + rule.body();
  return out;
}

// "name number type[ label]" of every field in declaration order.
std::vector<std::string> Fields(const std::string& message) {
  std::vector<std::string> out;
  // Looks the message up by its full name in the shared pool, for example
  // "manage_task_map.SubTaskTrace".
  const Descriptor* d = Pool()->FindMessageTypeByName(message);
  // A missing message is reported with its name. The loop guard below then returns an empty list,
  // so the caller's matcher fails instead of the test dereferencing null.
  EXPECT_NE(d, nullptr) << message;
  for (int i = 0; d != nullptr && i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // Message and enum fields show their full type name, for example "pose.Pose" or
    // "manage_task_map.DataType". Scalar fields show the plain type name, such as "int64",
    // "bytes", "float" or "string".
    std::string type = f->message_type() != nullptr ? f->message_type()->full_name()
                       : f->enum_type() != nullptr  ? f->enum_type()->full_name()
                                                    : f->type_name();
    // Each entry reads like "results 1 manage_task_map.MapData repeated". The suffix appears only
    // on repeated fields, so a singular field ends at its type.
    out.push_back(f->name() + " " + std::to_string(f->number()) + " " + type + (f->is_repeated() ? " repeated" : ""));
  }
  return out;
}

using RecordSchemas = schematest::RegisteredCatalogue;

// One row per record file. It gives the path, package, the one service and its method count, the
// number of top-level enums, the exact imports in order, and sample symbols that must be declared
// in that file.
struct FileCase {
  const char* path;
  const char* package;
  const char* service;
  // Number of methods on the file's only service. The first test also adds these up and expects
  // the total to be 210.
  int methods;
  // Counts only enums at file level (enum_type_count), not enums nested inside messages.
  int enums;
  std::vector<std::string> imports;
  std::vector<std::string> symbols;  // a sample of what the file declares
};

// Built once, on the first call, as a function-local static and returned by reference. The three
// tests that walk the files share this one table.
const std::vector<FileCase>& FileCases() {
  static const std::vector<FileCase> cases = {
      {"cloud/operate_alert.proto", "manage_task_map", "OperateAlertServer", 10, 2, kCommon,
       {"manage_task_map.Alert", "manage_task_map.ExceptionLevel", "manage_task_map.ListDeviceAlertTimeReqFilter"}},
      {"cloud/operate_arm_control.proto", "manage_task_map", "OperateControlTokenServer", 5, 0, kCommon,
       {"manage_task_map.ControlToken", "manage_task_map.ReadControlTokenReq"}},
      {"cloud/operate_board_info.proto", "manage_task_map", "OperateBoardInfoServer", 10, 0,
       CommonPlus({}, {"cloud/device_info.proto"}),
       {"manage_task_map.BoardInfo", "manage_task_map.ListDeviceBoardAssociationReqFilter"}},
      {"cloud/operate_calibration_data.proto", "manage_task_map", "OperateCalibrationServer", 10, 1, kCommon,
       {"manage_task_map.BoardType", "manage_task_map.OperateCalibrationFile",
        "manage_task_map.ReadCalibrationFileByIdResp"}},
      {"cloud/operate_compartment.proto", "manage_task_map", "OperateCompartmentServer", 10, 2,
       CommonPlus({"robot/pose.proto"}, {}),
       {"manage_task_map.CompartmentData", "manage_task_map.MapPipelineStatus", "manage_task_map.ToiletStatus",
        "manage_task_map.ListTrackDataReqFilter"}},
      {"cloud/operate_config_file.proto", "manage_task_map", "OperateConfigServer", 22, 0, kCommon,
       {"manage_task_map.OperateConfigFile", "manage_task_map.ListConfigReqFilter",
        "manage_task_map.GetConfigsByRobotIdResp.BindGroup", "manage_task_map.CheckGroupsConflictResp"}},
      {"cloud/operate_consumable.proto", "manage_task_map", "OperateConsumableServer", 10, 3,
       CommonPlus({}, {"google/protobuf/duration.proto"}),
       {"manage_task_map.ConsumType", "manage_task_map.DeviceConsumable", "manage_task_map.ConsumableState"}},
      {"cloud/operate_daily_report.proto", "manage_task_map", "OperateDailyReportServer", 10, 0,
       {"utils/uuid.proto", "options/gorm.proto", kAtlas, "google/api/annotations.proto",
        "google/protobuf/timestamp.proto", "google/protobuf/field_mask.proto", "google/protobuf/empty.proto"},
       {"manage_task_map.SubTaskMaps", "manage_task_map.RobotDailyReport"}},
      {"cloud/operate_edit_layout.proto", "manage_task_map", "OperateEditLayoutServer", 5, 3,
       CommonPlus({"robot/pose.proto"}, {}),
       {"manage_task_map.EditLayouts", "manage_task_map.ReadEditLayoutReq", "manage_task_map.EditLayoutRelationType"}},
      {"cloud/operate_iot_device.proto", "manage_task_map", "OperateIotDeviceServer", 5, 1, kCommon,
       {"manage_task_map.IotDevice", "manage_task_map.IotDeviceType"}},
      {"cloud/operate_iot_vendor.proto", "manage_task_map", "OperateIotVendorServer", 5, 0,
       CommonPlus({}, {"cloud/operate_iot_device.proto"}), {"manage_task_map.IotVendor"}},
      {"cloud/operate_live_token.proto", "manage_task_map", "OperateLiveTokenServer", 5, 1, kCommon,
       {"manage_task_map.LiveToken", "manage_task_map.LiveTokenStatus"}},
      {"cloud/operate_map.proto", "manage_task_map", "OperateMapServer", 10, 0, kCommon,
       {"manage_task_map.MapData", "manage_task_map.ReadMapByIdReq", "manage_task_map.ListMapZoneRelationResp"}},
      {"cloud/operate_poi.proto", "manage_task_map", "OperatePoiServer", 5, 2,
       CommonPlus({"robot/pose.proto"}, {"cloud/map_types.proto"}),
       {"manage_task_map.PointOfInterest", "manage_task_map.PoiDescType", "manage_task_map.ReadPoiResp"}},
      {"cloud/operate_robot_location.proto", "manage_task_map", "OperateRobotLocationServer", 5, 0,
       CommonPlus({"robot/pose.proto", "cloud/map_types.proto"}, {}),
       {"manage_task_map.RobotLocation", "manage_task_map.ListRobotLocationReqFilter"}},
      {"cloud/operate_seg.proto", "manage_task_map", "OperateSegServer", 10, 1,
       CommonPlus({"robot/pose.proto", "robot/task_center.proto"}, {}),
       {"manage_task_map.Seg", "manage_task_map.SegPoiRelation", "manage_task_map.ListSegPoiRelationReqFilter"}},
      {"cloud/operate_session.proto", "manage_task_map", "OperateSessionInfoServer", 5, 0,
       CommonPlus({}, {"cloud/session_types.proto"}), {"manage_task_map.SessionInfo"}},
      {"cloud/operate_sub_task.proto", "manage_task_map", "OperateSubTaskServer", 5, 0,
       CommonPlus({"robot/task_center.proto"}, {"robot/wc_clean_task.proto"}),
       {"manage_task_map.SubTask", "manage_task_map.ToiletWorkList"}},
      {"cloud/operate_task.proto", "manage_task_map", "OperateTaskServer", 10, 1,
       CommonPlus({}, {"robot/wc_clean_task.proto", "robot/pose.proto"}),
       {"manage_task_map.TaskType", "manage_task_map.SubTaskRelation"}},
      {"cloud/operate_task_report.proto", "manage_task_map", "OperateTaskReportServer", 14, 2,
       CommonPlus({}, {"robot/pose.proto", "robot/task_center.proto", "cloud/operate_task.proto",
                       "google/protobuf/duration.proto"}),
       {"manage_task_map.SubTaskTrace", "manage_task_map.SubTaskReportStatus",
        "manage_task_map.ListSubTaskTraceReqFilter"}},
      {"cloud/operate_task_schedule.proto", "manage_task_map", "OperateTaskScheduleServer", 5, 2,
       CommonPlus({}, {"google/protobuf/duration.proto"}),
       {"manage_task_map.TaskSchedule", "manage_task_map.ScheduleRunType"}},
      {"cloud/operate_updown_sync_task.proto", "updown_trans_task", "UpDownSyncTaskServer", 5, 3,
       CommonPlus({}, {"robot/map_transmission.proto"}),
       {"updown_trans_task.UpDownSyncTaskInfo", "updown_trans_task.ListUpDownSyncTaskCondition",
        "updown_trans_task.ReadUpDownSyncTaskByIdReq"}},
      {"cloud/operate_water_data.proto", "manage_task_map", "DirtyDetectDataServer", 5, 1, kCommon,
       {"manage_task_map.DirtyDetectData", "manage_task_map.DataType"}},
      {"cloud/operate_work_order.proto", "manage_task_map", "OperateWorkOrderServer", 5, 2, kCommon,
       {"manage_task_map.WorkOrder", "manage_task_map.WorkOrderStatus"}},
      {"cloud/operate_zone.proto", "manage_task_map", "OperateZoneServer", 19, 0, kCommon,
       {"manage_task_map.ZoneInfo", "manage_task_map.SegSets", "manage_task_map.ZoneVerification",
        "manage_task_map.DeleteCompartmentDataControllerReq"}},
  };
  return cases;
}

TEST_F(RecordSchemas, EveryFileByPathWithItsImportsServiceAndSymbols) {
  // There are 25 rows. A row added or dropped trips this check before the method total at 187
  // could mislead.
  ASSERT_EQ(FileCases().size(), 25u);
  int methods = 0;
  for (const auto& c : FileCases()) {
    // Tags every failure inside this iteration with the file path, since the same expectations
    // repeat for every file.
    SCOPED_TRACE(c.path);
    const FileDescriptor* fd = Pool()->FindFileByName(c.path);
    // The test stops here if the file is missing, because every later line dereferences fd.
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->package(), c.package);
    EXPECT_EQ(fd->enum_type_count(), c.enums);
    // Only checks that a Go package option is present; its value is not checked.
    EXPECT_FALSE(fd->options().go_package().empty());
    // Compares the whole import list in order, so a reordered import fails even when the set of
    // imports is unchanged.
    EXPECT_THAT(Imports(c.path), ElementsAreArray(c.imports));
    // Asserted before service(0) is read. Each record file must declare exactly one service.
    ASSERT_EQ(fd->service_count(), 1);
    EXPECT_EQ(fd->service(0)->name(), c.service);
    EXPECT_EQ(fd->service(0)->method_count(), c.methods);
    // Adds up the counts actually found in the files, not the expected column.
    methods += fd->service(0)->method_count();
    for (const auto& symbol : c.symbols) {
      // The symbols can be messages, enums or nested messages such as
      // "GetConfigsByRobotIdResp.BindGroup"; each must resolve to a file in the pool.
      const FileDescriptor* holder = Pool()->FindFileContainingSymbol(symbol);
      ASSERT_NE(holder, nullptr) << symbol;
      // Checks that the symbol lives in this very file, not merely somewhere in the pool.
      EXPECT_EQ(holder->name(), c.path) << symbol;
    }
  }
  // 210 is the sum of the 25 method counts in the table (10 + 5 + 10 + … + 19). A file gaining a
  // method therefore fails both its row and this total.
  EXPECT_EQ(methods, 210);
}

TEST_F(RecordSchemas, TheToolkitImportNamesNoRegisteredFileWhileItsTypesResolve) {
  // The import path the record files name has no registered file.
  EXPECT_EQ(Pool()->FindFileByName(kAtlas), nullptr);
  // A toolkit type looked up by name still finds its file. The file registered under the toolkit's
  // own path is the one that declares these types.
  const FileDescriptor* toolkit = Pool()->FindFileContainingSymbol("infoblox.api.Sorting");
  ASSERT_NE(toolkit, nullptr);
  EXPECT_EQ(toolkit->name(), "query/collection_operators.proto");

  for (const auto& c : FileCases()) {
    SCOPED_TRACE(c.path);
    const FileDescriptor* fd = Pool()->FindFileByName(c.path);
    ASSERT_NE(fd, nullptr);
    const auto imports = Imports(c.path);
    // Position of the kAtlas import in the file's import list. If the file does not import it,
    // find returns end(), at equals the list length, and the assertion below fails.
    const auto at = std::find(imports.begin(), imports.end(), kAtlas) - imports.begin();
    // Stops this file's checks before dependency(i) is compared, when the kAtlas import is absent.
    ASSERT_LT(at, fd->dependency_count());
    // The pool has no descriptor for that import; every other import resolves.
    for (int i = 0; i < fd->dependency_count(); ++i) {
      // Exactly the kAtlas slot is null. For a kCommon file, at is 3, so dependency(3) is null and
      // slots 0–2 and 4–6 are not. For CommonPlus({"robot/pose.proto"}, {}), at is 4.
      EXPECT_EQ(fd->dependency(i) == nullptr, i == at) << imports[i];
    }
  }

  struct FieldCase {
    const char* field;
    const char* type;
  };
  // Fields from several record files whose types come from the toolkit: sorting, field selection,
  // paging and page info.
  const FieldCase fields[] = {
      {"manage_task_map.ListZoneInfoReq.order_by", "infoblox.api.Sorting"},
      {"manage_task_map.ListZoneInfoReq.fields", "infoblox.api.FieldSelection"},
      {"manage_task_map.ListAlertReq.paging", "infoblox.api.Pagination"},
      {"manage_task_map.ListWorkOrderResp.page_info", "infoblox.api.PageInfo"},
      {"manage_task_map.ReadMapByIdReq.fields", "infoblox.api.FieldSelection"},
  };
  for (const auto& f : fields) {
    const FieldDescriptor* field = Pool()->FindFieldByName(f.field);
    ASSERT_NE(field, nullptr) << f.field;
    ASSERT_NE(field->message_type(), nullptr) << f.field;
    EXPECT_EQ(field->message_type()->full_name(), f.type);
    // Compares file pointers with the file found at 192. This shows the fields link to the
    // toolkit's registered file even though their own import names nothing in the pool.
    EXPECT_EQ(field->message_type()->file(), toolkit) << f.field;
  }
}

TEST_F(RecordSchemas, ZoneServiceMethodsAndRules) {
  // Looked up by full name; a null result stops the test before the loop dereferences it.
  const auto* service = Pool()->FindServiceByName("manage_task_map.OperateZoneServer");
  ASSERT_NE(service, nullptr);
  std::vector<std::string> methods;
  for (int i = 0; i < service->method_count(); ++i) {
    const MethodDescriptor* m = service->method(i);
    // Each line reads "method input-short-name output-full-name rule", for example "CreateZoneInfo
    // CreateZoneInfoReq manage_task_map.CreateZoneInfoResp POST /api/v1/gorm/zone_info/create *".
    methods.push_back(m->name() + " " + m->input_type()->name() + " " + m->output_type()->full_name() + " " + Rule(*m));
  }
  const std::string p = "/api/v1/gorm/";
  std::vector<std::string> expected;
  // The four resources in service order, each with the path segment its rules use. The order here
  // must match the declared method order, because the comparison at 256 checks order.
  const std::pair<std::string, std::string> resources[] = {{"ZoneInfo", "zone_info"},
                                                            {"ZoneData", "zone_data"},
                                                            {"ZoneVerification", "zone_verification"},
                                                            {"CompartmentDataController", "compartment_data_controller"}};
  for (const auto& [n, seg] : resources) {
    // Writes take POST with the "*" body, as do delete and list below.
    expected.push_back("Create" + n + " Create" + n + "Req manage_task_map.Create" + n + "Resp POST " + p + seg +
                       "/create *");
    // Reads are GET with no body, and are named "…ById".
    expected.push_back("Read" + n + "ById Read" + n + "ByIdReq manage_task_map.Read" + n + "ByIdResp GET " + p +
                       seg + "/read");
    expected.push_back("Update" + n + " Update" + n + "Req manage_task_map.Update" + n + "Resp POST " + p + seg +
                       "/update *");
    // Deletes return google.protobuf.Empty, not a response message of their own.
    expected.push_back("Delete" + n + " Delete" + n + "Req google.protobuf.Empty POST " + p + seg + "/delete *");
    // CompartmentDataController has no list method. That makes 4 × 5 − 1 = 19 methods, which
    // matches the zone file's row in the table.
    if (n != "CompartmentDataController") {
      expected.push_back("List" + n + " List" + n + "Req manage_task_map.List" + n + "Resp POST " + p + seg +
                         "/list *");
    }
  }
  // Requires exactly this sequence of 19 entries, so an added, missing or reordered method fails.
  EXPECT_THAT(methods, ElementsAreArray(expected));
  // The controller's missing list method also means no list request message is declared.
  EXPECT_EQ(Pool()->FindMessageTypeByName("manage_task_map.ListCompartmentDataControllerReq"), nullptr);
}

TEST_F(RecordSchemas, PlainReadsAndTheConfigurationFilesExtraMethods) {
  struct Case {
    const char* method;
    const char* input;
    const char* rule;
  };
  // Read methods whose names or paths differ from the usual pattern: "ReadAlert" and
  // "ReadControlToken" drop "ById". The config service lists under "operate_config" but serves its
  // two extra GETs under "config".
  const Case cases[] = {
      {"manage_task_map.OperateAlertServer.ReadAlert", "ReadAlertReq", "GET /api/v1/gorm/alert/read"},
      {"manage_task_map.OperateControlTokenServer.ReadControlToken", "ReadControlTokenReq",
       "GET /api/v1/gorm/control_token/read"},
      {"manage_task_map.OperateSessionInfoServer.ReadSessionInfoById", "ReadSessionInfoByIdReq",
       "GET /api/v1/gorm/session_info/read"},
      {"manage_task_map.OperateConfigServer.ListConfig", "ListConfigReq", "POST /api/v1/gorm/operate_config/list *"},
      {"manage_task_map.OperateConfigServer.GetConfigsByRobotId", "GetConfigsByRobotIdReq",
       "GET /api/v1/gorm/config/get_configs_by_robot_id"},
      {"manage_task_map.OperateConfigServer.CheckGroupsConflict", "CheckGroupsConflictReq",
       "GET /api/v1/gorm/config/check_groups_conflict"},
      {"manage_task_map.DirtyDetectDataServer.UpdateDirtyDetectData", "UpdateDirtyDetectDataReq",
       "POST /api/v1/gorm/dirty_detect_data/update *"},
      {"manage_task_map.OperateCalibrationServer.DeleteCalibrationFile", "DeleteCalibrationFileReq",
       "POST /api/v1/gorm/calibration_file/delete *"},
  };
  for (const auto& c : cases) {
    const MethodDescriptor* m = Pool()->FindMethodByName(c.method);
    ASSERT_NE(m, nullptr) << c.method;
    // Compares the short input name, since every case's input lives in the method's own package.
    EXPECT_EQ(m->input_type()->name(), c.input);
    EXPECT_EQ(Rule(*m), c.rule);
    // Every method checked here is unary; neither side streams.
    EXPECT_FALSE(m->client_streaming() || m->server_streaming()) << c.method;
  }
  const auto* extra = Pool()->FindMethodByName("manage_task_map.OperateConfigServer.CheckGroupsConflict");
  // The extra method carries no mapping method option. Only delete methods carry one, as
  // RelationalMappingOptions checks.
  EXPECT_FALSE(extra->options().HasExtension(gorm::method));
  // Each of the two extra GETs takes a request message with exactly one field.
  EXPECT_EQ(extra->input_type()->field_count(), 1);
  EXPECT_EQ(Pool()->FindMethodByName("manage_task_map.OperateConfigServer.GetConfigsByRobotId")
                ->input_type()
                ->field_count(),
            1);
}

// Traces have no update, and their read and delete requests carry the table's 64-bit number.
TEST_F(RecordSchemas, TaskReportTraceDeviations) {
  // A null result stops the test before method_count() is read.
  const auto* service = Pool()->FindServiceByName("manage_task_map.OperateTaskReportServer");
  ASSERT_NE(service, nullptr);
  std::vector<std::string> methods;
  // Names in declaration order, so the expected list below also pins the order.
  for (int i = 0; i < service->method_count(); ++i) methods.push_back(service->method(i)->name());
  // Three resources. TaskReport and SubTaskReport have five methods each and SubTaskTrace has
  // four, with no update, for the 14 listed in the file's row.
  EXPECT_THAT(methods, ElementsAre("CreateTaskReport", "ReadTaskReportById", "UpdateTaskReport", "DeleteTaskReport",
                                   "ListTaskReport", "CreateSubTaskReport", "ReadSubTaskReportById",
                                   "UpdateSubTaskReport", "DeleteSubTaskReport", "ListSubTaskReport",
                                   "CreateSubTaskTrace", "ReadSubTaskTraceById", "DeleteSubTaskTrace",
                                   "ListSubTaskTrace"));
  // Index 11 is ReadSubTaskTraceById and index 12 is DeleteSubTaskTrace, counted in the list
  // above. Any reordering of the service shifts which method these lines read.
  EXPECT_EQ(Rule(*service->method(11)), "GET /api/v1/gorm/sub_task_trace/read");
  EXPECT_EQ(Rule(*service->method(12)), "POST /api/v1/gorm/sub_task_trace/delete *");
  // With no update method, neither update message for traces is declared.
  EXPECT_EQ(Pool()->FindMessageTypeByName("manage_task_map.UpdateSubTaskTraceReq"), nullptr);
  EXPECT_EQ(Pool()->FindMessageTypeByName("manage_task_map.UpdateSubTaskTraceResp"), nullptr);
  // The trace read request carries an int64 id. The sub-task report delete at 316 carries a
  // utils.UUID instead.
  EXPECT_THAT(Fields("manage_task_map.ReadSubTaskTraceByIdReq"),
              ElementsAre("id 1 int64", "fields 2 infoblox.api.FieldSelection"));
  EXPECT_THAT(Fields("manage_task_map.DeleteSubTaskTraceReq"), ElementsAre("id 1 int64"));
  EXPECT_THAT(Fields("manage_task_map.DeleteSubTaskReportReq"), ElementsAre("id 1 utils.UUID"));
  EXPECT_THAT(Fields("manage_task_map.SubTaskTrace"),
              ElementsAre("id 1 int64", "sub_task_report_id 2 utils.UUID", "timestamp 3 google.protobuf.Timestamp",
                          "pose 4 pose.Pose"));
  // Tag of the trace record's id field. It is marked as primary key and auto-increment, and its
  // column type is left empty.
  const auto& tag = Pool()->FindFieldByName("manage_task_map.SubTaskTrace.id")->options().GetExtension(gorm::field).tag();
  EXPECT_TRUE(tag.primary_key());
  EXPECT_TRUE(tag.auto_increment());
  EXPECT_EQ(tag.type(), "");
  // The report's task type is the task file's enumeration.
  EXPECT_EQ(Pool()->FindFieldByName("manage_task_map.TaskReport.type")->enum_type()->file()->name(),
            "cloud/operate_task.proto");
  // Work steps: a packed list in the record, and the same list wrapped for its blob column.
  const FieldDescriptor* work = Pool()->FindFieldByName("manage_task_map.SubTask.work_list");
  // The repeated enum list is packed.
  EXPECT_TRUE(work->is_packed());
  EXPECT_EQ(work->enum_type()->full_name(), "wc_clean_task.CompartmentWorkType");
  // The wrapped list's JSON name is the lower-camel form of its declared name.
  EXPECT_EQ(Pool()->FindFieldByName("manage_task_map.SubTask.toilet_work_list")->json_name(), "toiletWorkList");
}

// The order of a file's messages, and of the nested messages of one of them.
TEST_F(RecordSchemas, MessageOrder) {
  // Top-level message names of a file in declaration order. A missing file gives an empty list, so
  // the matcher fails instead of the test crashing.
  auto names = [](const std::string& path) {
    std::vector<std::string> out;
    const FileDescriptor* fd = Pool()->FindFileByName(path);
    for (int i = 0; fd != nullptr && i < fd->message_type_count(); ++i) out.push_back(fd->message_type(i)->name());
    return out;
  };
  // The ten messages of one resource, in the order a file declares them. For example,
  // resource("Alert", "ReadAlert") gives CreateAlertReq, CreateAlertResp, ReadAlertReq,
  // ReadAlertResp, UpdateAlertReq, UpdateAlertResp, DeleteAlertReq, ListAlertReqFilter,
  // ListAlertReq, ListAlertResp. There is no delete response, because deletes return Empty.
  auto resource = [](const std::string& n, const std::string& read) {
    return std::vector<std::string>{"Create" + n + "Req", "Create" + n + "Resp", read + "Req", read + "Resp",
                                    "Update" + n + "Req", "Update" + n + "Resp", "Delete" + n + "Req",
                                    "List" + n + "ReqFilter", "List" + n + "Req", "List" + n + "Resp"};
  };
  // Joins the groups in argument order into one expected list.
  auto concat = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  std::vector<std::string> controller = resource("CompartmentDataController", "ReadCompartmentDataControllerById");
  // Keeps the first seven entries, through DeleteCompartmentDataControllerReq, and drops the
  // filter, request and response of the list.
  controller.resize(7);  // no list messages
  // The zone file declares its records first, then each resource's messages. The ZoneVerification
  // record, however, sits between ZoneData's messages and its own.
  EXPECT_THAT(names("cloud/operate_zone.proto"),
              ElementsAreArray(concat({{"ZoneInfo", "SegSet", "SegSets", "ZoneData", "CompartmentDataController"},
                                       resource("ZoneInfo", "ReadZoneInfoById"),
                                       resource("ZoneData", "ReadZoneDataById"),
                                       {"ZoneVerification"},
                                       resource("ZoneVerification", "ReadZoneVerificationById"),
                                       controller})));
  // Here the resource is named "Config" while its record is OperateConfigFile. The extra methods'
  // messages come after the four resources.
  EXPECT_THAT(names("cloud/operate_config_file.proto"),
              ElementsAreArray(concat({{"OperateConfigFile", "ConfigGroup", "GroupConfigRelation", "RobotGroupRelation"},
                                       resource("Config", "ReadConfigById"),
                                       resource("ConfigGroup", "ReadConfigGroupById"),
                                       resource("GroupConfigRelation", "ReadGroupConfigRelationById"),
                                       resource("RobotGroupRelation", "ReadRobotGroupRelationById"),
                                       {"GroupInfo", "Conflict", "GetConfigsByRobotIdReq", "GetConfigsByRobotIdResp",
                                        "CheckGroupsConflictReq", "CheckGroupsConflictResp"}})));
  EXPECT_THAT(names("cloud/operate_daily_report.proto"),
              ElementsAreArray(concat({{"SubTaskMap", "SubTaskMaps", "DailyReport"},
                                       resource("DailyReport", "ReadDailyReportById"),
                                       {"RobotDailyReport"},
                                       resource("RobotDailyReport", "ReadRobotDailyReportById")})));
  // Alert reads follow the shortened "ReadAlert" naming that the method checks above expect.
  EXPECT_THAT(names("cloud/operate_alert.proto"),
              ElementsAreArray(concat({{"Alert"}, resource("Alert", "ReadAlert"), {"DeviceAlertTime"},
                                       resource("DeviceAlertTime", "ReadDeviceAlertTime")})));

  const Descriptor* resp = Pool()->FindMessageTypeByName("manage_task_map.GetConfigsByRobotIdResp");
  // Asserted before nested_type(1) is read. BindGroup is declared, and ConfigMapEntry is the entry
  // type the map field produces.
  ASSERT_EQ(resp->nested_type_count(), 2);
  EXPECT_EQ(resp->nested_type(0)->name(), "BindGroup");
  EXPECT_EQ(resp->nested_type(1)->name(), "ConfigMapEntry");
  EXPECT_TRUE(resp->FindFieldByName("configMap")->is_map());
  // The map's value type is the top-level GroupInfo message, reached through the entry's value
  // field.
  EXPECT_EQ(resp->FindFieldByName("configMap")->message_type()->map_value()->message_type()->full_name(),
            "manage_task_map.GroupInfo");
}

TEST_F(RecordSchemas, RecordAndFilterFields) {
  struct Case {
    const char* message;
    std::vector<std::string> fields;
  };
  // Fields keep their declared names and casing, such as "serverId" beside "Id". Numbers may skip,
  // as in ListIotVendorReqFilter's 1 and 3. Filters take utils.UUIDs lists where records hold a
  // single utils.UUID.
  const Case cases[] = {
      {"manage_task_map.SessionInfo",
       {"Id 1 utils.UUID", "CreatedAt 2 google.protobuf.Timestamp", "CloseAt 3 google.protobuf.Timestamp",
        "ClientId 4 string", "serverId 5 utils.UUID", "SessionType 6 session_manage.SessionType",
        "Token 7 utils.UUID", "ActiveUserId 8 string", "CloseUserId 9 string",
        "SessionState 10 session_manage.SessionState"}},
      {"manage_task_map.IotDevice",
       {"id 1 utils.UUID", "vendor_conf 2 bytes", "type 3 manage_task_map.IotDeviceType", "NextVersion 4 utils.UUID",
        "CustomerId 5 utils.UUID", "CreatedAt 6 google.protobuf.Timestamp", "iot_vendor_id 7 utils.UUID",
        "device_conf 8 bytes", "name 9 string"}},
      {"manage_task_map.ListIotVendorReqFilter", {"ids 1 utils.UUIDs", "type 3 manage_task_map.IotDeviceType"}},
      {"manage_task_map.ListDirtyDetectDataReqFilter",
       {"ids 1 utils.UUIDs", "TaskId 2 utils.UUIDs", "Type 3 manage_task_map.DataType repeated",
        "RobotId 4 utils.UUID", "start_time 5 google.protobuf.Timestamp", "finish_time 6 google.protobuf.Timestamp"}},
      {"manage_task_map.UpdateZoneInfoReq",
       {"payload 1 manage_task_map.ZoneInfo", "gerogeri_gegege 2 google.protobuf.FieldMask"}},
      {"manage_task_map.ReadZoneInfoByIdReq", {"id 1 utils.UUID", "fields 2 infoblox.api.FieldSelection"}},
      {"manage_task_map.ListMapReq",
       {"filter 1 manage_task_map.ListMapReqFilter", "order_by 2 infoblox.api.Sorting",
        "fields 3 infoblox.api.FieldSelection", "paging 4 infoblox.api.Pagination"}},
      {"manage_task_map.ListMapResp", {"results 1 manage_task_map.MapData repeated", "page_info 2 infoblox.api.PageInfo"}},
      {"manage_task_map.Conflict", {"Group 1 manage_task_map.GroupInfo repeated", "RealConfigName 2 string"}},
      {"manage_task_map.RobotLocation",
       {"id 1 utils.UUID", "Position 2 pose.Pose", "Dir 3 robot_api_server.PoseVector", "CurZone 4 utils.UUID",
        "CreatedAt 5 google.protobuf.Timestamp", "UpdatedAt 6 google.protobuf.Timestamp", "CurTask 7 utils.UUID",
        "CurSubTask 8 utils.UUID", "TaskProgress 9 float", "LocationScore 10 float"}},
      {"manage_task_map.BoardInfo",
       {"Id 1 utils.UUID", "CreatedAt 2 google.protobuf.Timestamp", "ModifyTime 3 google.protobuf.Timestamp",
        "DeletedAt 4 google.protobuf.Timestamp", "BoardType 5 device_info.HardwareBoardType"}},
      {"manage_task_map.ListTaskScheduleReqFilter",
       {"TaskId 1 utils.UUID", "RobotId 2 utils.UUID", "NextVersion 3 utils.UUID", "CustomerId 4 utils.UUID",
        "ScheduleType 5 manage_task_map.ScheduleType"}},
  };
  // Each list is compared in order, and the message name is added to any failure.
  for (const auto& c : cases) EXPECT_THAT(Fields(c.message), ElementsAreArray(c.fields)) << c.message;

  // The expected JSON name of each field. Snake-case names such as "start_time" become
  // "startTime", while names without underscores, such as "Id" or "PBStreamAddr", stay as
  // declared.
  const schematest::JsonName json[] = {
      {"manage_task_map.SessionInfo.serverId", "serverId"},
      {"manage_task_map.SessionInfo.Id", "Id"},
      {"manage_task_map.ControlToken.expired_at", "expiredAt"},
      {"manage_task_map.UpdateZoneInfoReq.gerogeri_gegege", "gerogeriGegege"},
      {"manage_task_map.ListZoneInfoResp.page_info", "pageInfo"},
      {"manage_task_map.ListDirtyDetectDataReqFilter.start_time", "startTime"},
      {"manage_task_map.ZoneInfo.PBStreamAddr", "PBStreamAddr"},
  };
  schematest::ExpectJsonNames(json);
}

TEST_F(RecordSchemas, RelationalMappingOptions) {
  // The 42 records carry the message option, and nothing else does; every service carries autogen and
  // no service version; every delete method names its record.
  int records = 0;
  for (const auto& c : FileCases()) {
    const FileDescriptor* fd = Pool()->FindFileByName(c.path);
    for (int i = 0; i < fd->message_type_count(); ++i) {
      const auto& options = fd->message_type(i)->options();
      // Only top-level messages are inspected, and each one that carries the message option must
      // set ormable.
      if (options.HasExtension(gorm::opts)) {
        EXPECT_TRUE(options.GetExtension(gorm::opts).ormable());
        ++records;
      }
    }
    const auto* service = fd->service(0);
    // The server option is read from every service; an unset option reads as false and fails.
    EXPECT_TRUE(service->options().GetExtension(gorm::server).autogen()) << c.path;
    EXPECT_FALSE(service->options().HasExtension(utils::service_version)) << c.path;
    for (int i = 0; i < service->method_count(); ++i) {
      const MethodDescriptor* m = service->method(i);
      // The "Delete" name prefix alone decides which methods must carry the method option.
      const bool is_delete = m->name().starts_with("Delete");
      // The method option appears exactly on deletes. For example, DeleteAlert has it and
      // ReadAlert does not.
      EXPECT_EQ(m->options().HasExtension(gorm::method), is_delete) << m->full_name();
      if (is_delete) {
        // The record is the payload of the create request of the same resource.
        const std::string create = "Create" + m->name().substr(6) + "Req";
        // The lookup is by short name within the same file, so the create request must be declared
        // next to the delete.
        const auto* create_req = fd->FindMessageTypeByName(create);
        ASSERT_NE(create_req, nullptr) << create;
        // The option's object type must equal the name of the create request's payload message,
        // which is the record type.
        EXPECT_EQ(m->options().GetExtension(gorm::method).object_type(),
                  create_req->FindFieldByName("payload")->message_type()->name());
      }
    }
  }
  // 42 top-level messages across the 25 files carry the option. A record gaining or losing it
  // changes this count.
  EXPECT_EQ(records, 42);

  struct Case {
    const char* field;
    const char* type;
    bool primary_key;
    bool auto_increment;
  };
  // Expected tags, with the column type text compared verbatim. Two UUID keys differ: one has no
  // column type and the other has a type with a default.
  const Case cases[] = {
      {"manage_task_map.ZoneInfo.Id", "", true, false},
      {"manage_task_map.ZoneData.Id", "binary(16);default:(UUID_TO_BIN(UUID()))", true, false},
      {"manage_task_map.SessionInfo.Id", "binary(16)", true, false},
      {"manage_task_map.ZoneData.SegSets", "blob", false, false},
      {"manage_task_map.GroupConfigRelation.config_id", "binary(16);index:idx_config_id", false, false},
      {"manage_task_map.IotVendor.vendor_conf", "text", false, false},
  };
  for (const auto& c : cases) {
    const auto& options = Pool()->FindFieldByName(c.field)->options();
    // Asserted first, because reading an unset extension would return defaults, and those could
    // match a case with an empty type and both flags false.
    ASSERT_TRUE(options.HasExtension(gorm::field)) << c.field;
    const auto& tag = options.GetExtension(gorm::field).tag();
    EXPECT_EQ(tag.type(), c.type) << c.field;
    EXPECT_EQ(tag.primary_key(), c.primary_key) << c.field;
    EXPECT_EQ(tag.auto_increment(), c.auto_increment) << c.field;
  }
  // These fields carry no field option: the create payload, a filter's id list, a record's
  // customer id, and IotDevice's vendor_conf, whose IotVendor counterpart has the "text" type.
  for (const char* plain : {"manage_task_map.IotDevice.vendor_conf", "manage_task_map.ZoneData.CustomerId",
                            "manage_task_map.ListZoneInfoReqFilter.ids", "manage_task_map.CreateZoneInfoReq.payload"}) {
    EXPECT_FALSE(Pool()->FindFieldByName(plain)->options().HasExtension(gorm::field)) << plain;
  }
}

TEST_F(RecordSchemas, EnumerationsAsDeclared) {
  struct Case {
    const char* enum_name;
    std::vector<std::pair<std::string, int>> values;
  };
  // Values are checked as name–number pairs in declaration order, so renumbering or reordering a
  // value fails.
  const Case cases[] = {
      {"manage_task_map.ExceptionLevel", {{"P0", 0}, {"P1", 1}, {"P2", 2}, {"P3", 3}}},
      {"manage_task_map.IotDeviceType",
       {{"IotDeviceType_UNKNOWN", 0}, {"IotDeviceTypeLift", 1}, {"IotDeviceTypeBs", 2}, {"IotDeviceTypeAccess", 3}}},
      {"manage_task_map.BoardType", {{"xinhua", 0}, {"orin", 1}}},
      {"manage_task_map.DataType",
       {{"clean", 0}, {"dirty", 1}, {"internvl", 2}, {"stubborn", 3}, {"clean_clean", 4}, {"clean_dirty", 5},
        {"clean_stubborn", 6}, {"dirty_dirty", 7}, {"dirty_clean", 8}, {"dirty_stubborn", 9},
        {"stubborn_stubborn", 10}, {"stubborn_clean", 11}, {"stubborn_dirty", 12}}},
      {"manage_task_map.ScheduleRunType",
       {{"ScheduleRunTypeNone", 0}, {"ScheduleRunTypeOnce", 1}, {"ScheduleRunTypeCycle", 2}}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(schematest::EnumValues(c.enum_name), ElementsAreArray(c.values)) << c.enum_name;
  }
  // The consumable file's three enums in declaration order, matching the 3 in its table row;
  // DeviceType is checked only here.
  const FileDescriptor* consumable = Pool()->FindFileByName("cloud/operate_consumable.proto");
  EXPECT_EQ(consumable->enum_type(0)->name(), "ConsumType");
  EXPECT_EQ(consumable->enum_type(1)->name(), "DeviceType");
  EXPECT_EQ(consumable->enum_type(2)->name(), "ConsumableState");
}

}  // namespace
