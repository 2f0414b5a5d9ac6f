// The cloud package's start-up tables: its files in registration order, the enumeration name
// tables, and the route table compiled from the services' HTTP rules.

#include "cloudpkg/cloudpkg.h"

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "google/api/annotations.pb.h"
#include "schemas/schemas.h"

namespace {

using routes::Op;
using routes::OpCode;
using testing::ElementsAre;
using testing::ElementsAreArray;

class CloudPackage : public testing::Test {
 protected:
  void SetUp() override { ASSERT_THAT(schemas::RegisterAll(), testing::IsEmpty()); }
};

// Registration order is not alphabetical: session_types.proto comes before operate_session.proto,
// and version_types, task_types and trash_types sit between pgm_process and robot_api_server. The
// same list is checked against both PackageFiles and the files recorded by Init, so the two must
// agree entry for entry.
TEST_F(CloudPackage, FilesInRegistrationOrder) {
  const std::vector<std::string> expected = {
      "cloud/action_backend.proto", "cloud/arm_control.proto", "cloud/config_manage.proto",
      "cloud/coverageplanninng.proto", "cloud/cron_service.proto", "cloud/deploy.proto", "cloud/device_info.proto",
      "cloud/lift_system_cloud.proto", "cloud/live_control.proto", "cloud/live_manage.proto",
      "cloud/map_types.proto", "cloud/meta_backend.proto", "cloud/operate_alert.proto",
      "cloud/operate_arm_control.proto", "cloud/operate_board_info.proto", "cloud/operate_calibration_data.proto",
      "cloud/operate_compartment.proto", "cloud/operate_config_file.proto", "cloud/operate_consumable.proto",
      "cloud/operate_daily_report.proto", "cloud/operate_edit_layout.proto", "cloud/operate_iot_device.proto",
      "cloud/operate_iot_vendor.proto", "cloud/operate_live_token.proto", "cloud/operate_map.proto",
      "cloud/operate_poi.proto", "cloud/operate_robot_location.proto", "cloud/operate_seg.proto",
      "cloud/session_types.proto", "cloud/operate_session.proto", "cloud/operate_sub_task.proto",
      "cloud/operate_task.proto", "cloud/operate_task_report.proto", "cloud/operate_task_schedule.proto",
      "cloud/operate_updown_sync_task.proto", "cloud/operate_water_data.proto", "cloud/operate_work_order.proto",
      "cloud/operate_zone.proto", "cloud/ota_server.proto", "cloud/permission.proto", "cloud/pgm_process.proto",
      "cloud/version_types.proto", "cloud/task_types.proto", "cloud/trash_types.proto",
      "cloud/robot_api_server.proto", "cloud/robot_calibration_manage.proto", "cloud/robot_config_manage.proto",
      "cloud/robot_data_sync.proto", "cloud/robot_ota_server.proto", "cloud/robot_ota.proto",
      "cloud/robot_ping.proto", "cloud/robot_pty.proto", "cloud/robot_record.proto",
      "cloud/robot_stream_video.proto", "cloud/robot_trigger.proto", "cloud/robot_tunnel.proto",
      "cloud/robot_upload_data.proto", "cloud/rosproxy.proto", "cloud/s3_server.proto",
      "cloud/session_manage.proto", "cloud/varnel-canal.proto", "cloud/task_manage.proto"};
  // This checks the literal list itself, so an entry dropped or doubled while editing it fails
  // here with a plain count rather than inside a long element diff.
  ASSERT_EQ(expected.size(), 62u);
  // ElementsAreArray checks both size and order, so a reordered registration fails even when the
  // same files are present.
  EXPECT_THAT(cloudpkg::PackageFiles(), ElementsAreArray(expected));
  // Init hands back tables whose files member must equal the same sequence that PackageFiles
  // reports.
  EXPECT_EQ(cloudpkg::Init().files, expected);
}

// Each enumeration has two maps: names maps number to declared name, and numbers maps declared
// name to number.
TEST_F(CloudPackage, EnumerationTablesGoBothWaysAsDeclared) {
  const cloudpkg::Tables& tables = cloudpkg::Init();
  // This is the total across all registered files, counting every enumeration of every file.
  EXPECT_EQ(tables.enums.size(), 73u);
  std::vector<std::string> names;
  // The full names are gathered in table order, so the lambda below can turn each name into its
  // position.
  for (const auto& e : tables.enums) names.push_back(e.full_name);
  // A file's enumerations stand together, in declaration order, files in registration order.
  auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  // ExceptionLevel follows AlertLevel directly. ConsumType, DeviceType and ConsumableState stand
  // at three consecutive positions, so nothing from another file falls between them.
  EXPECT_EQ(at("manage_task_map.ExceptionLevel"), at("manage_task_map.AlertLevel") + 1);
  EXPECT_EQ(at("manage_task_map.DeviceType"), at("manage_task_map.ConsumType") + 1);
  EXPECT_EQ(at("manage_task_map.ConsumableState"), at("manage_task_map.ConsumType") + 2);
  // AlertLevel comes before SessionType, but TaskType comes after SessionState. The
  // manage_task_map enumerations are therefore not all contiguous, which means they come from more
  // than one file.
  EXPECT_LT(at("manage_task_map.AlertLevel"), at("session_manage.SessionType"));
  EXPECT_LT(at("session_manage.SessionState"), at("manage_task_map.TaskType"));
  // The offset of 2 means exactly one enumeration is declared between SyncType and
  // ListUpDownSyncTaskCondition in that file.
  EXPECT_EQ(at("updown_trans_task.ListUpDownSyncTaskCondition"), at("updown_trans_task.SyncType") + 2);
  // Equal sizes of the set and the vector prove that no full name is listed twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());

  // Numbers are sparse: 201 and 102 are present, 4 is absent, and only 7 names exist. A missing
  // key passed to .at throws, which fails the test.
  const cloudpkg::EnumTable& task_type = tables.enums[at("manage_task_map.TaskType")];
  EXPECT_EQ(task_type.names.at(201), "TaskTypeCruise");
  EXPECT_EQ(task_type.numbers.at("BsTaskTypeSelfClean"), 102);
  EXPECT_EQ(task_type.names.count(4), 0u);
  EXPECT_EQ(task_type.names.size(), 7u);
  const cloudpkg::EnumTable& state = tables.enums[at("session_manage.SessionState")];
  // Names are kept exactly as the enumeration declares them, with no change to their spelling.
  EXPECT_EQ(state.names.at(5), "Closeing");
  EXPECT_EQ(state.numbers.at("UNKNOW"), 0);
}

// "/api/v1/gorm/..." routes of the record services, built from the segment table, then the 15 of the
// robot API server.
struct ExpectedRoute {
  std::string verb;
  std::string path;
  std::string method;
  // True when the route must carry a query filter. It is compared against query_filter.has_value()
  // on the built route.
  bool filter;
};

// Lower-cases each character and puts an underscore before every upper-case letter except a
// leading one. For example, ReadAlertById becomes read_alert_by_id. Each capital in a run gets its
// own underscore. The unsigned char casts keep isupper and tolower defined for bytes above 127.
std::string Snake(const std::string& camel) {
  std::string out;
  for (char c : camel) {
    if (std::isupper(static_cast<unsigned char>(c)) && !out.empty()) out += '_';
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Builds the expected routes in table order: first the segment table's gorm routes, segment by
// segment and method by method, then the robot API routes.
std::vector<ExpectedRoute> ExpectedRoutes() {
  // Holds one path segment under /api/v1/gorm/, the service it maps to, and the methods in route
  // order.
  struct Segment {
    const char* segment;
    const char* service;
    std::vector<std::string> methods;
  };
  const std::string mtm = "manage_task_map.";
  // Yields the usual five method names. With by_id set, only Read gains the suffix: five("Map",
  // true) gives CreateMap, ReadMapById, UpdateMap, DeleteMap and ListMap.
  auto five = [](const std::string& n, bool by_id) {
    return std::vector<std::string>{"Create" + n, "Read" + n + (by_id ? "ById" : ""), "Update" + n, "Delete" + n,
                                    "List" + n};
  };
  // Segments need not match method names: operate_config maps to Config and seg_poi to
  // SegPoiRelation. Forty segments use five methods each, and three have their own lists of 2, 4
  // and 4. That gives 200 + 10 = 210 gorm routes.
  const Segment segments[] = {
      {"alert", "OperateAlertServer", five("Alert", false)},
      {"device_alert_time", "OperateAlertServer", five("DeviceAlertTime", false)},
      {"control_token", "OperateControlTokenServer", five("ControlToken", false)},
      {"board_info", "OperateBoardInfoServer", five("BoardInfo", true)},
      {"device_board_association", "OperateBoardInfoServer", five("DeviceBoardAssociation", true)},
      {"robot_calibration_info", "OperateCalibrationServer", five("RobotCalibrationInfo", true)},
      {"calibration_file", "OperateCalibrationServer", five("CalibrationFile", true)},
      {"compartment_data", "OperateCompartmentServer", five("CompartmentData", true)},
      {"track_data", "OperateCompartmentServer", five("TrackData", true)},
      {"operate_config", "OperateConfigServer", five("Config", true)},
      {"config_group", "OperateConfigServer", five("ConfigGroup", true)},
      {"group_config_relation", "OperateConfigServer", five("GroupConfigRelation", true)},
      {"robot_group_relation", "OperateConfigServer", five("RobotGroupRelation", true)},
      {"config", "OperateConfigServer", {"GetConfigsByRobotId", "CheckGroupsConflict"}},
      {"consumable_type", "OperateConsumableServer", five("ConsumableType", true)},
      {"device_consumable", "OperateConsumableServer", five("DeviceConsumable", true)},
      {"daily_report", "OperateDailyReportServer", five("DailyReport", true)},
      {"robot_daily_report", "OperateDailyReportServer", five("RobotDailyReport", true)},
      {"edit_layout", "OperateEditLayoutServer", five("EditLayout", false)},
      {"iot_device", "OperateIotDeviceServer", five("IotDevice", false)},
      {"iot_vendor", "OperateIotVendorServer", five("IotVendor", false)},
      {"live_token", "OperateLiveTokenServer", five("LiveToken", false)},
      {"map", "OperateMapServer", five("Map", true)},
      {"map_zone_relation", "OperateMapServer", five("MapZoneRelation", true)},
      {"poi", "OperatePoiServer", five("Poi", false)},
      {"robot_location", "OperateRobotLocationServer", five("RobotLocation", true)},
      {"seg", "OperateSegServer", five("Seg", false)},
      {"seg_poi", "OperateSegServer", five("SegPoiRelation", false)},
      {"session_info", "OperateSessionInfoServer", five("SessionInfo", true)},
      {"sub_task", "OperateSubTaskServer", five("SubTask", true)},
      {"task", "OperateTaskServer", five("Task", true)},
      {"sub_task_relation", "OperateTaskServer", five("SubTaskRelation", true)},
      {"task_report", "OperateTaskReportServer", five("TaskReport", true)},
      {"sub_task_report", "OperateTaskReportServer", five("SubTaskReport", true)},
      {"sub_task_trace", "OperateTaskReportServer",
       {"CreateSubTaskTrace", "ReadSubTaskTraceById", "DeleteSubTaskTrace", "ListSubTaskTrace"}},
      {"task_schedule", "OperateTaskScheduleServer", five("TaskSchedule", true)},
      {"updown_sync_task", "", five("UpDownSyncTask", true)},
      {"dirty_detect_data", "DirtyDetectDataServer", five("DirtyDetectData", true)},
      {"work_order", "OperateWorkOrderServer", five("WorkOrder", true)},
      {"zone_info", "OperateZoneServer", five("ZoneInfo", true)},
      {"zone_data", "OperateZoneServer", five("ZoneData", true)},
      {"zone_verification", "OperateZoneServer", five("ZoneVerification", true)},
      {"compartment_data_controller", "OperateZoneServer",
       {"CreateCompartmentDataController", "ReadCompartmentDataControllerById", "UpdateCompartmentDataController",
        "DeleteCompartmentDataController"}},
  };
  std::vector<ExpectedRoute> out;
  for (const auto& s : segments) {
    // An empty service string marks the segment whose service lives in updown_trans_task. Every
    // other segment is prefixed with manage_task_map.
    const std::string service =
        *s.service == '\0' ? "updown_trans_task.UpDownSyncTaskServer" : mtm + s.service;
    for (const auto& m : s.methods) {
      // Takes the first snake-case word, for example read from read_alert_by_id. A name with no
      // underscore yields npos, and substr then keeps the whole name.
      const std::string first = Snake(m).substr(0, Snake(m).find('_'));
      const bool crud = first == "create" || first == "read" || first == "update" || first == "delete" ||
                        first == "list";
      // A non-CRUD method uses its whole snake name, so GetConfigsByRobotId maps to
      // /api/v1/gorm/config/get_configs_by_robot_id. A read route ends in read whether or not its
      // method has the ById suffix.
      const std::string op = crud ? first : Snake(m);
      // Reads and non-CRUD methods are GET with a filter. Create, update, delete and list are POST
      // without one, so ListAlert is POST.
      const bool get = op == "read" || !crud;
      out.push_back({get ? "GET" : "POST", "/api/v1/gorm/" + std::string(s.segment) + "/" + op,
                     "/" + service + "/" + m, get});
    }
  }
  // The robot routes are listed explicitly, because their segments, verbs and filter flags do not
  // follow from their method names: GetCurMapPGM maps to get_cur_map, for example.
  struct Robot {
    const char* segment;
    const char* method;
    const char* verb;
    bool filter;
  };
  const Robot robot[] = {
      {"list", "GetRobotList", "GET", false},          {"default", "GetDefaultRobot", "GET", false},
      {"info", "GetRobotInfo", "GET", true},           {"status", "GetRobotStatus", "GET", true},
      {"get_cur_map", "GetCurMapPGM", "GET", true},    {"get_map", "GetMapPGM", "GET", true},
      {"get_cur_task_paths", "GetCurTaskPaths", "GET", true}, {"login", "LoginRobot", "GET", true},
      {"clean_sum", "GetCleanSum", "GET", true},       {"clean_info", "GetCleanInfo", "GET", true},
      {"task_info", "GetTaskRecordInfo", "GET", true}, {"do", "DoAction", "POST", true},
      {"clean_list", "GetCleanList", "GET", true},     {"robot_topic", "RobotStatusTopic", "GET", false},
      {"waste_list", "GetTrashList", "GET", true},
  };
  // Each robot route lives under /api/v1/server/robot/ and maps to RobotApiServer in the
  // robot_api_server package.
  for (const auto& r : robot) {
    out.push_back({r.verb, std::string("/api/v1/server/robot/") + r.segment,
                   std::string("/robot_api_server.RobotApiServer/") + r.method, r.filter});
  }
  return out;
}

TEST_F(CloudPackage, RouteTableInOrderWithItsFilters) {
  const cloudpkg::Tables& tables = cloudpkg::Init();
  const std::vector<ExpectedRoute> expected = ExpectedRoutes();
  // 210 gorm routes plus 15 robot routes make 225. Being an ASSERT, this also stops the test
  // before the loop can index past either vector.
  ASSERT_EQ(expected.size(), 225u);
  // This keeps tables.routes[i] in bounds for every i in the loop.
  ASSERT_EQ(tables.routes.size(), expected.size());
  int filters = 0;
  int gorm = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const routes::Route& r = tables.routes[i];
    const ExpectedRoute& e = expected[i];
    // Each failure inside the loop is labelled with the expected path, so the failing route can be
    // found.
    SCOPED_TRACE(e.path);
    EXPECT_EQ(r.http_method, e.verb);
    EXPECT_EQ(r.path_template, e.path);
    EXPECT_EQ(r.full_method, e.method);
    EXPECT_EQ(r.query_filter.has_value(), e.filter);
    // Every filter that is present must be empty. Only present filters are counted.
    if (r.query_filter.has_value()) {
      EXPECT_TRUE(r.query_filter->empty());
      ++filters;
    }
    // Five literal segments each, no route with a variable or a verb.
    EXPECT_EQ(r.pattern.version, 1);
    EXPECT_THAT(r.pattern.ops, ElementsAre(Op{OpCode::kLiteral, 0}, Op{OpCode::kLiteral, 1}, Op{OpCode::kLiteral, 2},
                                           Op{OpCode::kLiteral, 3}, Op{OpCode::kLiteral, 4}));
    EXPECT_EQ(r.pattern.pool.size(), 5u);
    EXPECT_EQ(r.pattern.verb, "");
    EXPECT_TRUE(r.pattern.assume_colon_verb);
    if (r.path_template.starts_with("/api/v1/gorm/")) ++gorm;
  }
  // 56 is 44 gorm GET routes plus the 12 robot routes flagged true. The 44 are the 40 reads from
  // the five-method segments, the two config methods, and the reads of sub_task_trace and
  // compartment_data_controller.
  EXPECT_EQ(filters, 56);
  // 210 is 40 × 5 + 2 + 4 + 4, the same count the segment table produces.
  EXPECT_EQ(gorm, 210);
}

// The first route takes the whole body ("*") and has no filter. The GET read route has an empty
// body and an empty filter. FilterText renders these two states as filter=none and filter=empty.
TEST_F(CloudPackage, EntriesFieldByField) {
  const cloudpkg::Tables& tables = cloudpkg::Init();
  ASSERT_FALSE(tables.routes.empty());
  const routes::Route& first = tables.routes.front();
  EXPECT_EQ(first.http_method, "POST");
  EXPECT_EQ(first.path_template, "/api/v1/gorm/alert/create");
  EXPECT_EQ(first.body, "*");
  EXPECT_EQ(first.full_method, "/manage_task_map.OperateAlertServer/CreateAlert");
  EXPECT_THAT(first.pattern.pool, ElementsAre("api", "v1", "gorm", "alert", "create"));
  EXPECT_FALSE(first.query_filter.has_value());
  EXPECT_EQ(cloudpkg::FilterText(first), "filter=none");

  const routes::Route& read = tables.routes[1];
  EXPECT_EQ(read.http_method, "GET");
  EXPECT_EQ(read.path_template, "/api/v1/gorm/alert/read");
  EXPECT_EQ(read.body, "");
  EXPECT_THAT(read.pattern.pool, ElementsAre("api", "v1", "gorm", "alert", "read"));
  ASSERT_TRUE(read.query_filter.has_value());
  EXPECT_TRUE(read.query_filter->empty());
  EXPECT_EQ(cloudpkg::FilterText(read), "filter=empty");

  // The robot do route is POST, yet unlike the first gorm route it has an empty body and carries
  // an empty filter.
  for (const auto& r : tables.routes) {
    if (r.path_template == "/api/v1/server/robot/do") {
      EXPECT_EQ(r.http_method, "POST");
      EXPECT_EQ(r.body, "");
      EXPECT_EQ(cloudpkg::FilterText(r), "filter=empty");
      EXPECT_THAT(r.pattern.pool, ElementsAre("api", "v1", "server", "robot", "do"));
    }
    if (r.path_template == "/api/v1/server/robot/robot_topic") {
      EXPECT_EQ(cloudpkg::FilterText(r), "filter=none");
    }
  }
  // The last entry is the last row of the robot table, so the robot routes follow every gorm
  // route.
  EXPECT_EQ(tables.routes.back().path_template, "/api/v1/server/robot/waste_list");
}

// A one-method service is built in a separate descriptor pool, and its GET rule has a variable
// segment, {id}. BuildTablesOrExit must end the process with code 1 and print text matching the
// given message on stderr.
TEST(CloudPackageDeathTest, ARuleThatDoesNotCompileEndsTheProcess) {
  google::protobuf::DescriptorPool pool;
  google::protobuf::FileDescriptorProto file;
  file.set_name("cloud/broken.proto");
  file.set_package("broken");
  file.set_syntax("proto3");
  file.add_message_type()->set_name("M");
  auto* service = file.add_service();
  service->set_name("S");
  auto* method = service->add_method();
  method->set_name("Get");
  // The input and output types are given fully qualified, with a leading dot, so the pool resolves
  // them to the message declared above.
  method->set_input_type(".broken.M");
  method->set_output_type(".broken.M");
  method->mutable_options()->MutableExtension(google::api::http)->set_get("/api/v1/{id}");
  // BuildFile returns nullptr when the descriptor does not build. Asserting here keeps a bad test
  // descriptor apart from the exit being tested.
  ASSERT_NE(pool.BuildFile(file), nullptr);
  EXPECT_EXIT(cloudpkg::BuildTablesOrExit(pool, {"cloud/broken.proto"}), testing::ExitedWithCode(1),
              "Pattern initialization failed: invalid pattern");
}

}  // namespace
