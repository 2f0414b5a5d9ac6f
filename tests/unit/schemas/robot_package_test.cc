// The robot schema package as the server sees it. Like the server, this test includes no generated
// header: every robot file must reach the descriptor pool through the registration table alone.

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "descriptor_cases.h"
#include "reflection/reflection.h"
#include "schemas/catalogue_table.h"
#include "schemas/schemas.h"

namespace {

using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;
using testing::ElementsAreArray;

using schematest::Bytes;
using schematest::New;
using schematest::Pool;

// The package's files in registration order, each after the package files it imports.
const std::vector<std::string> kRobotFiles = {
    "robot/base_station_common.proto",
    "robot/base_station_cloud.proto",
    "robot/pose.proto",
    "robot/task_center.proto",
    "robot/base_station_manager.proto",
    "robot/base_station_mqtt.proto",
    "robot/bottom_interact_center.proto",
    "robot/cleaning_component.proto",
    "robot/data_center.proto",
    "robot/embedded_ota.proto",
    "robot/execute_engine.proto",
    "robot/hardware_information.proto",
    "robot/inner_task_center.proto",
    "robot/lift_system.proto",
    "robot/map_transmission.proto",
    "robot/monitor.proto",
    "robot/sensor_data.proto",
    "robot/motor_data.proto",
    "robot/robot.proto",
    "robot/robot_common.proto",
    "robot/temporary_docking_point.proto",
    "robot/wc_clean_task.proto",
    "robot/track_teaching.proto",
};

// Fixture for the robot package. Its helpers look files up by path in the pool that Pool()
// returns, so each check sees only what registration put there and no generated header.
class RobotPackage : public schematest::RegisteredCatalogue {
 protected:
  // Looks up a robot file by path. When the pool lacks it, the failure is recorded and
  // robot_common.proto is returned instead, so the caller still gets a reference and the test
  // fails on the next comparison.
  static const FileDescriptor& File(const std::string& path) {
    const FileDescriptor* fd = Pool()->FindFileByName(path);
    EXPECT_NE(fd, nullptr) << path;
    return fd != nullptr ? *fd : *Pool()->FindFileByName("robot/robot_common.proto");
  }

  // The file as reflection serves it.
  static FileDescriptorProto Served(const std::string& path) {
    FileDescriptorProto proto;
    const std::optional<std::string> bytes = reflection::SerializeFile(File(path), schemas::CompiledFile);
    EXPECT_TRUE(bytes.has_value()) << path;
    // If no bytes came back, parsing an empty string yields an empty proto. The missing-bytes
    // failure above is then the one that explains every later mismatch on that file.
    EXPECT_TRUE(proto.ParseFromString(bytes.value_or("")));
    return proto;
  }
};

// Appends every enumeration declared inside message, depth first: a message's own enums come
// before those of its nested messages, to any depth. The caller collects top-level file enums
// itself.
void CollectEnums(const google::protobuf::Descriptor& message,
                  std::vector<const google::protobuf::EnumDescriptor*>& out) {
  for (int i = 0; i < message.enum_type_count(); ++i) out.push_back(message.enum_type(i));
  for (int i = 0; i < message.nested_type_count(); ++i) CollectEnums(*message.nested_type(i), out);
}

// Keeps only catalogue entries that start with robot/ (rfind at position 0 matches only at the
// start). Exactly kRobotFiles must remain, in that order, so a missing, extra or reordered robot
// file fails here.
TEST_F(RobotPackage, RegistersEveryFileInOrderBetweenTheSharedAndTheCloudFiles) {
  const auto files = schemas::CatalogueFiles();
  std::vector<std::string> robot;
  std::copy_if(files.begin(), files.end(), std::back_inserter(robot),
               [](const std::string& f) { return f.rfind("robot/", 0) == 0; });
  EXPECT_THAT(robot, ElementsAreArray(kRobotFiles));

  // The package stands in one block, after the shared files and before the cloud files.
  const auto first = std::find(files.begin(), files.end(), kRobotFiles.front());
  // The block check starts at the first robot file and walks kRobotFiles.size() entries. Each must
  // carry the robot/ prefix, so no other file may sit inside the block.
  ASSERT_NE(first, files.end());
  for (auto it = first; it != first + static_cast<long>(kRobotFiles.size()); ++it) {
    EXPECT_EQ(it->rfind("robot/", 0), 0u) << *it;
  }
  // Iterator comparison orders positions: every utils/ file must come before the block's first
  // entry and every cloud/ file after it.
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->rfind("utils/", 0) == 0) {
      EXPECT_LT(it, first) << *it;
    }
    if (it->rfind("cloud/", 0) == 0) {
      EXPECT_GT(it, first) << *it;
    }
  }
}

// Gathers the top-level and nested enumerations of all robot files and pins their total at 65, so
// an enumeration lost in registration shows up here.
TEST_F(RobotPackage, EveryEnumerationHasItsNameTables) {
  std::vector<const google::protobuf::EnumDescriptor*> enums;
  for (const auto& path : kRobotFiles) {
    const FileDescriptor& fd = File(path);
    for (int i = 0; i < fd.enum_type_count(); ++i) enums.push_back(fd.enum_type(i));
    for (int i = 0; i < fd.message_type_count(); ++i) CollectEnums(*fd.message_type(i), enums);
  }
  EXPECT_EQ(enums.size(), 65u);
  for (const auto* e : enums) {
    // With aliases disallowed, a number names at most one value. Looking up a value's number must
    // therefore return that same value, and the name lookup checks that the name table reaches
    // every value.
    EXPECT_FALSE(e->options().allow_alias()) << e->full_name();
    for (int i = 0; i < e->value_count(); ++i) {
      const auto* v = e->value(i);
      EXPECT_EQ(e->FindValueByNumber(v->number()), v) << v->full_name();
      EXPECT_EQ(e->FindValueByName(v->name()), v) << v->full_name();
    }
  }
}

// Each pair gives a fully qualified symbol and the file the pool must attribute it to: messages,
// enum values, nested types, services and methods. task_center.ElevatorPointSet lives in
// inner_task_center.proto, which shares the task_center package with task_center.proto, so the
// package alone does not decide the file.
TEST_F(RobotPackage, SymbolsResolveToTheirFiles) {
  const schematest::SymbolInFile cases[] = {
      {"pose.ThreeDPose", "robot/pose.proto"},
      {"data_center.BsPose", "robot/data_center.proto"},
      {"task_center.TaskDesc", "robot/task_center.proto"},
      {"task_center.FSM_SUB_CYCLE_EXECUTE", "robot/task_center.proto"},
      {"task_center.ElevatorPointSet", "robot/inner_task_center.proto"},
      {"wc_clean_task.CompartmentWorkType", "robot/wc_clean_task.proto"},
      {"track_teaching.GetTeachingTrackResp", "robot/track_teaching.proto"},
      {"map_transmission.MapTransmission.GetVersion", "robot/map_transmission.proto"},
      {"lift_system.GetLiftInfoResp", "robot/lift_system.proto"},
      {"cleaning_component.LEDCommand", "robot/cleaning_component.proto"},
      {"bottom_internal.SensorDataProto", "robot/sensor_data.proto"},
      {"motor_data.MotorDataRep", "robot/motor_data.proto"},
      {"common_pack.BottomCenterRetCode", "robot/bottom_interact_center.proto"},
      {"robot.RobotInfo", "robot/robot.proto"},
      {"monitor.CheckNodeExistRsp", "robot/monitor.proto"},
      {"hardware_information.HardwareInformation", "robot/hardware_information.proto"},
      {"embedded_ota.EmbeddedOta", "robot/embedded_ota.proto"},
      {"execute_engine.NavigationRunMode", "robot/execute_engine.proto"},
      {"varnel_base_station_common.UUID", "robot/base_station_common.proto"},
      {"varnel_base_station_cloud.BaseStationInfoReportState.WorkState.AbnormalTask",
       "robot/base_station_cloud.proto"},
      {"varnel_base_station_cloud.BaseStationInfoReportAbnormal.AbnormalSensor",
       "robot/base_station_cloud.proto"},
      {"varnel_base_station_manager.BaseStationManager.free", "robot/base_station_manager.proto"},
      {"varnel_base_station_mqtt.StationReport", "robot/base_station_mqtt.proto"},
      {"varnel_temporary_docking_point.TdpService", "robot/temporary_docking_point.proto"},
      {"robot_common.RobotCmd", "robot/robot_common.proto"},
  };
  schematest::ExpectSymbolsInFiles(cases);
}

// Each case lists the imports the served copy must carry, in written order and including imports
// no symbol uses. inner_task_center.proto imports nothing.
TEST_F(RobotPackage, ImportsKeepTheirDeclaredOrderUnusedOnesIncluded) {
  struct Case {
    const char* file;
    std::vector<std::string> imports;
  };
  const Case cases[] = {
      {"robot/map_transmission.proto",
       {"utils/uuid.proto", "google/protobuf/empty.proto", "utils/service_version.proto", "robot/pose.proto",
        "google/protobuf/timestamp.proto"}},
      {"robot/base_station_manager.proto",
       {"robot/base_station_common.proto", "robot/pose.proto", "google/protobuf/timestamp.proto",
        "robot/task_center.proto"}},
      {"robot/base_station_mqtt.proto",
       {"robot/base_station_common.proto", "robot/base_station_cloud.proto"}},
      {"robot/temporary_docking_point.proto",
       {"robot/pose.proto", "google/protobuf/timestamp.proto", "utils/uuid.proto"}},
      {"robot/wc_clean_task.proto", {"utils/uuid.proto", "robot/pose.proto"}},
      {"robot/track_teaching.proto", {"robot/wc_clean_task.proto", "utils/uuid.proto", "robot/pose.proto"}},
      {"robot/lift_system.proto", {"robot/inner_task_center.proto", "robot/pose.proto"}},
      {"robot/robot.proto",
       {"robot/cleaning_component.proto", "robot/sensor_data.proto", "robot/motor_data.proto"}},
      {"robot/inner_task_center.proto", {}},
  };
  for (const auto& c : cases) {
    const FileDescriptorProto served = Served(c.file);
    EXPECT_THAT(served.dependency(), ElementsAreArray(c.imports)) << c.file;
    EXPECT_EQ(served.package(), File(c.file).package()) << c.file;
    // The served package must match the pool's, and no file-level options block may be emitted for
    // these files.
    EXPECT_FALSE(served.has_options()) << c.file;
  }
  // Two distinct files declare the same task_center package.
  EXPECT_EQ(File("robot/task_center.proto").package(), "task_center");
  EXPECT_EQ(File("robot/inner_task_center.proto").package(), "task_center");
}

// Per service, the case gives the version ServiceVersion must report (or none), the methods in
// declaration order, and whether each method carries an options block.
TEST_F(RobotPackage, ServiceVersionsAndMethodOptionBlocks) {
  struct Case {
    const char* file;
    const char* service;
    std::optional<std::string> version;
    std::vector<std::string> methods;
    bool empty_option_blocks;
  };
  const Case cases[] = {
      {"robot/map_transmission.proto",
       "MapTransmission",
       "20250707100300",
       {"GetVersion", "GetUploadStatus", "GetDownloadStatus", "GetTrackDownloadStatus", "CreateUploadTask",
        "CreateDownloadTask", "CreateTrackDownloadTask", "NotifyReupload"},
       false},
      {"robot/hardware_information.proto",
       "HardwareInformation",
       std::nullopt,
       {"GetHardwareInformation"},
       false},
      {"robot/embedded_ota.proto", "EmbeddedOta", std::nullopt, {"OtaStart", "GetOtaState"}, false},
      {"robot/base_station_cloud.proto", "BaseStationService", std::nullopt, {"UploadStationInfo"}, false},
      {"robot/base_station_manager.proto",
       "BaseStationManager",
       std::nullopt,
       {"alloc", "keep", "free"},
       true},
      {"robot/temporary_docking_point.proto",
       "TdpService",
       std::nullopt,
       {"AllocTdp", "KeepTdp", "FreeTdp"},
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(schemas::ServiceVersion(c.file, c.service), c.version) << c.service;
    const FileDescriptorProto served = Served(c.file);
    ASSERT_EQ(served.service_size(), 1) << c.file;
    const auto& service = served.service(0);
    EXPECT_EQ(service.name(), c.service);
    // A service options block is served exactly when the service has a version, so a versionless
    // service must not get an empty block.
    EXPECT_EQ(service.has_options(), c.version.has_value()) << c.service;
    std::vector<std::string> methods;
    for (const auto& m : service.method()) {
      methods.push_back(m.name());
      // Only base_station_manager's methods are expected to carry an options block, and even there
      // it must be empty: has_options is true while the block serializes to zero bytes. Everywhere
      // else the block is absent, and no method streams.
      EXPECT_EQ(m.has_options(), c.empty_option_blocks) << c.service << "." << m.name();
      EXPECT_EQ(m.options().ByteSizeLong(), 0u) << c.service << "." << m.name();
      EXPECT_FALSE(m.client_streaming() || m.server_streaming()) << c.service << "." << m.name();
    }
    EXPECT_THAT(methods, ElementsAreArray(c.methods)) << c.service;
  }
  // GetVersion takes the well-known Empty type and returns utils.ServiceVersion, both resolved
  // from other packages in the same pool.
  const auto* get_version = Pool()->FindMethodByName("map_transmission.MapTransmission.GetVersion");
  ASSERT_NE(get_version, nullptr);
  EXPECT_EQ(get_version->input_type()->full_name(), "google.protobuf.Empty");
  EXPECT_EQ(get_version->output_type()->full_name(), "utils.ServiceVersion");
}

// Pool fields are compared with their numbers in declaration order. ActionZone declares
// dynamic_nav 13 between 7 and 8, so an order sorted by number would fail. The map_transmission
// requests skip numbers: 3 in the upload request and 2 in the download one.
TEST_F(RobotPackage, FieldsKeepDeclarationOrderAndSparseNumbers) {
  struct Case {
    const char* message;
    std::vector<std::pair<std::string, int>> fields;
  };
  const Case cases[] = {
      {"task_center.ActionZone",
       {{"map_id", 1},
        {"action_data", 2},
        {"zone", 3},
        {"sweep", 4},
        {"vacuum", 5},
        {"mop", 6},
        {"self_clean_in_clean_start", 7},
        {"dynamic_nav", 13},
        {"name", 8},
        {"rectangle_hash", 9},
        {"disinfectant_mgL", 10},
        {"HAIC_level", 11},
        {"map_id_str", 12},
        {"edgeflg", 14},
        {"clean_speed_mode", 15},
        {"max_speed", 16},
        {"path_overlap_distance", 17}}},
      {"map_transmission.CreateUploadTaskReq",
       {{"map_id", 1}, {"trans_type", 2}, {"compartment_seg_id", 4}, {"chassis_map_id", 5}, {"track_id", 6}}},
      {"map_transmission.CreateDownloadTaskReq",
       {{"map_id", 1}, {"trans_type", 3}, {"compartment_chassis_id", 4}, {"download_key", 5}, {"md5", 6}}},
      {"varnel_temporary_docking_point.AllocTdpRsp",
       {{"rsp_header", 1}, {"alloc_status", 2}, {"tdp_id", 3}, {"tdp_meta", 4}, {"valid_time", 5}}},
      {"varnel_base_station_cloud.BaseStationInfoReportState.WorkState",
       {{"manual_charge_state", 1}, {"abnormal_task_list", 2}}},
  };
  for (const auto& c : cases) {
    const auto* desc = Pool()->FindMessageTypeByName(c.message);
    ASSERT_NE(desc, nullptr) << c.message;
    std::vector<std::pair<std::string, int>> fields;
    for (int i = 0; i < desc->field_count(); ++i)
      fields.emplace_back(desc->field(i)->name(), desc->field(i)->number());
    EXPECT_EQ(fields, c.fields) << c.message;
  }
  const auto* upload = Pool()->FindMessageTypeByName("map_transmission.MapUploadInfo");
  ASSERT_NE(upload, nullptr);
  // MapUploadInfo leaves 7 unused and puts compartment_seg_id at 8.
  EXPECT_EQ(upload->FindFieldByNumber(7), nullptr);
  EXPECT_EQ(upload->FindFieldByNumber(8)->name(), "compartment_seg_id");
}

// The expected JSON names follow the compiler default: each underscore is dropped and the next
// letter upper-cased, and all other letters keep their case. So HAIC_level becomes HAICLevel,
// r_g_b_duty becomes rGBDuty, and X and CreatedAt stay as they are.
TEST_F(RobotPackage, JsonNamesAreTheCompilerDefaultsAndServedWithTheFile) {
  struct Case {
    const char* file;
    const char* field;
    const char* json;
  };
  const Case cases[] = {
      {"robot/pose.proto", "pose.Pose.X", "X"},
      {"robot/pose.proto", "pose.Pose.yaw", "yaw"},
      {"robot/data_center.proto", "data_center.BsPose.map_id_str", "mapIdStr"},
      {"robot/task_center.proto", "task_center.ActionZone.disinfectant_mgL", "disinfectantMgL"},
      {"robot/task_center.proto", "task_center.ActionZone.HAIC_level", "HAICLevel"},
      {"robot/track_teaching.proto", "track_teaching.GetTeachingTrackResp.three_d_points", "threeDPoints"},
      {"robot/map_transmission.proto", "map_transmission.MapUploadInfo.file_md5", "fileMd5"},
      {"robot/map_transmission.proto", "map_transmission.MapUploadInfo.CreatedAt", "CreatedAt"},
      {"robot/cleaning_component.proto", "cleaning_component.LedBaseCommand.r_g_b_duty", "rGBDuty"},
      {"robot/motor_data.proto", "motor_data.MotorDataRep.main_brush_motor2", "mainBrushMotor2"},
      {"robot/base_station_cloud.proto",
       "varnel_base_station_cloud.BaseStationInfoReportState.WorkState.abnormal_task_list",
       "abnormalTaskList"},
      {"robot/temporary_docking_point.proto", "varnel_temporary_docking_point.KeepTdpReq.already_in_tdp",
       "alreadyInTdp"},
  };
  for (const auto& c : cases) {
    const auto* field = Pool()->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr) << c.field;
    EXPECT_EQ(field->json_name(), c.json) << c.field;
    EXPECT_FALSE(field->has_json_name()) << c.field;  // the schema sets none of them

    // Reflection carries the name in the served copy of the file.
    const FileDescriptorProto served = Served(c.file);
    // Walks the served messages with an explicit stack, pushing nested types, until the field
    // turns up. A match needs both the field name and the short name of its containing message to
    // agree.
    bool found = false;
    std::vector<const google::protobuf::DescriptorProto*> messages;
    for (const auto& m : served.message_type()) messages.push_back(&m);
    while (!messages.empty() && !found) {
      const auto* m = messages.back();
      messages.pop_back();
      for (const auto& nested : m->nested_type()) messages.push_back(&nested);
      for (const auto& f : m->field()) {
        if (f.name() == field->name() && m->name() == field->containing_type()->name()) {
          EXPECT_EQ(f.json_name(), c.json) << c.field;
          found = true;
        }
      }
    }
    EXPECT_TRUE(found) << c.field;
  }

  // JSON output uses those names: X and Y keep their capitals, and -2 prints with no fractional
  // part.
  auto pose = New("pose.Pose");
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString("X: 1.5 Y: -2 yaw: 0.25", pose.get()));
  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(*pose, &json).ok());
  EXPECT_EQ(json, R"({"X":1.5,"Y":-2,"yaw":0.25})");
}

// EnumName gives a value's name or, for a number the enumeration does not name, its decimal text.
// For example, EnumTaskType names 20 but not 5, so 5 prints as "5". LiftControlCmd names 10000 and
// 20001 but not 7, 13 or 101.
TEST_F(RobotPackage, SparseEnumerationsNameOnlyTheirNumbers) {
  struct Case {
    const char* type;
    int number;
    const char* name;  // the decimal text where the number has no name
  };
  const Case cases[] = {
      {"task_center.EnumTaskType", 20, "TASK_TYPE_PATROL_CLEANING"},
      {"task_center.EnumTaskType", 5, "5"},
      {"task_center.EnumFsmSubStatus", 412, "FSM_GET_TAKE_WAIT_LIFT"},
      {"task_center.EnumFsmSubStatus", 12, "12"},
      {"lift_system.LiftControlCmd", 10000, "CMD_UPDATE_LIFT_SYSTEM_CONFIG"},
      {"lift_system.LiftControlCmd", 20001, "CMD_CLOSE_LIFT_DEV_API"},
      {"lift_system.LiftControlCmd", 7, "7"},
      {"lift_system.LiftControlCmd", 13, "13"},
      {"lift_system.LiftControlCmd", 101, "101"},
      {"cleaning_component.MotorCmdEnum", 3, "MotorCmd_START_REVERSE"},
      {"cleaning_component.MotorCmdEnum", 2, "2"},
      {"common_pack.BottomCenterRetCode", 1000, "STATUS_INNER_FAIL"},
      {"varnel_base_station_manager.StationType", 65535, "INTEGRATED_BASE_STATION_UNKNOWN"},
      {"varnel_base_station_manager.StationType", 2, "2"},
      {"map_transmission.MapUploadSyncStatus", 2, "UPLOAD_CREARE_TASK_FAILED"},
      {"map_transmission.MapDownloadSyncStatus", 3, "DOWNLOAD_FAILED_AND_COMPELETE_NOTIFY"},
      {"wc_clean_task.CompartmentWorkType", 14, "RETRACT_ARM"},
      {"wc_clean_task.CompartmentWorkType", 23, "23"},
  };
  for (const auto& c : cases) {
    const auto* type = Pool()->FindEnumTypeByName(c.type);
    ASSERT_NE(type, nullptr) << c.type;
    EXPECT_EQ(schemas::EnumName(type, c.number), c.name) << c.type << " " << c.number;
  }
  struct Count {
    const char* type;
    int values;
  };
  // The value counts pin each sparse enumeration's size, so a value dropped between named numbers
  // is caught even when the name checks above still pass.
  const Count counts[] = {
      {"task_center.EnumFsmSubStatus", 45},
      {"wc_clean_task.CompartmentWorkType", 23},
      {"varnel_base_station_common.EnumErrCode", 31},
      {"lift_system.LiftControlCmd", 15},
      {"varnel_base_station_mqtt.EnumSupplyType", 12},
      {"wc_clean_task.WcCleanTaskType", 1},
  };
  for (const auto& c : counts) {
    const auto* type = Pool()->FindEnumTypeByName(c.type);
    ASSERT_NE(type, nullptr) << c.type;
    EXPECT_EQ(type->value_count(), c.values) << c.type;
  }
}

// Each wire string is parsed and re-serialized, and the bytes must come back identical. Unnamed
// enum numbers and field numbers the message does not declare are therefore retained, not dropped.
// The text form shows how they were kept: unnamed numbers print as digits, undeclared fields as
// number: value.
TEST_F(RobotPackage, UnknownEnumNumbersAndFieldsSurviveARoundTrip) {
  struct Case {
    const char* type;
    std::string wire;
    const char* text;  // the text form of what was parsed
  };
  const Case cases[] = {
      // task_type 5: no value of the enumeration
      {"task_center.TaskDesc", Bytes({0x20, 0x05}), "task_type: 5"},
      {"wc_clean_task.WcCleanTaskDesc", Bytes({0x28, 0x01}), "task_type: 1"},
      // a packed list keeps an unnamed number and a repeated step in order
      {"wc_clean_task.WcCleanSubTaskDesc", Bytes({0x3a, 0x03, 0x0e, 0x63, 0x0e}),
       "work_list: RETRACT_ARM work_list: 99 work_list: RETRACT_ARM"},
      {"varnel_base_station_manager.BSMBaseStationMeta", Bytes({0x18, 0xff, 0xff, 0x03}),
       "station_type: INTEGRATED_BASE_STATION_UNKNOWN"},
      {"varnel_base_station_common.ResponseHeader", Bytes({0x18, 0x63}), "err_code: 99"},
      // numbers the messages leave unused
      {"map_transmission.MapUploadInfo", Bytes({0x38, 0x2a}), "7: 42"},
      {"map_transmission.CreateUploadTaskReq", Bytes({0x1a, 0x02, 'a', 'b'}), "3: \"ab\""},
      {"map_transmission.CreateDownloadTaskReq", Bytes({0x10, 0x01}), "2: 1"},
      {"lift_system.GetLiftStatusReq", Bytes({0x08, 0x01}), "1: 1"},
      {"varnel_temporary_docking_point.TdpResponseHeader", Bytes({0x20, 0x07}), "4: 7"},
  };
  for (const auto& c : cases) {
    auto msg = New(c.type);
    ASSERT_NE(msg, nullptr);
    ASSERT_TRUE(msg->ParseFromString(c.wire)) << c.type;
    EXPECT_EQ(msg->SerializeAsString(), c.wire) << c.type;
    std::string text;
    // Single-line mode separates fields with spaces and can leave one at the end, which the loop
    // below trims before comparing.
    google::protobuf::TextFormat::Printer printer;
    printer.SetSingleLineMode(true);
    ASSERT_TRUE(printer.PrintToString(*msg, &text));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, c.text) << c.type;
  }
}

// MissingFiles must report, in table order, each entry whose file the pool lacks or whose table
// pointer is null. pose.proto with a non-null table is not reported. no_such_file.proto is
// reported although its table is non-null, and execute_engine.proto is reported although the pool
// has it.
TEST(SchemaRegistration, ReportsFilesTheLinkOrThePoolLacks) {
  static const google::protobuf::internal::DescriptorTable kTable{};
  const schemas::internal::CatalogueEntry table[] = {
      {"robot/pose.proto", &kTable},
      {"robot/no_such_file.proto", &kTable},
      {"robot/execute_engine.proto", nullptr},
  };
  EXPECT_THAT(schemas::internal::MissingFiles(table),
              ElementsAreArray({"robot/no_such_file.proto", "robot/execute_engine.proto"}));
}

}  // namespace
