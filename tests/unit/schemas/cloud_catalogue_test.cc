// The cloud service catalogue as its peers see it through the descriptor registry: files with their
// packages and imports, symbols, field numbers and types, enumeration values, services with their
// version options, method option blocks and HTTP rules, and JSON names.

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "descriptor_cases.h"
#include "google/api/annotations.pb.h"
#include "schemas/schemas.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;

using schematest::Pool;

// The catalogue files of this test, in their registration order.
const std::vector<std::string>& CloudFiles() {
  // RegisteredInThePackageOrder expects these files in this order among the registered catalogue
  // files. The length must equal the 33 cases of the first test's table. The static list is built
  // on the first call and kept for the process.
  static const std::vector<std::string> files = {
      "cloud/action_backend.proto",
      "cloud/config_manage.proto",
      "cloud/coverageplanninng.proto",
      "cloud/cron_service.proto",
      "cloud/deploy.proto",
      "cloud/device_info.proto",
      "cloud/lift_system_cloud.proto",
      "cloud/live_control.proto",
      "cloud/live_manage.proto",
      "cloud/map_types.proto",
      "cloud/meta_backend.proto",
      "cloud/ota_server.proto",
      "cloud/permission.proto",
      "cloud/pgm_process.proto",
      "cloud/version_types.proto",
      "cloud/task_types.proto",
      "cloud/trash_types.proto",
      "cloud/robot_api_server.proto",
      "cloud/robot_calibration_manage.proto",
      "cloud/robot_config_manage.proto",
      "cloud/robot_data_sync.proto",
      "cloud/robot_ota_server.proto",
      "cloud/robot_ota.proto",
      "cloud/robot_ping.proto",
      "cloud/robot_pty.proto",
      "cloud/robot_record.proto",
      "cloud/robot_trigger.proto",
      "cloud/robot_tunnel.proto",
      "cloud/robot_upload_data.proto",
      "cloud/rosproxy.proto",
      "cloud/s3_server.proto",
      "cloud/varnel-canal.proto",
      "cloud/task_manage.proto",
  };
  return files;
}

using CloudCatalogue = schematest::RegisteredCatalogue;

// Each case fixes a file's package and its imports in declaration order. Packages need not follow
// file names: the map, version, task and trash type files and one more file all declare
// robot_api_server, pgm_process.proto declares img_handle, and cron_service.proto declares
// crond_service.
TEST_F(CloudCatalogue, EveryFileResolvesWithItsPackageAndImportsInOrder) {
  struct Case {
    const char* file;
    const char* package;
    std::vector<std::string> imports;
  };
  // Shared import paths are named once so the cases below stay short. An import list is compared
  // in order, not only by its contents.
  const std::string empty = "google/protobuf/empty.proto";
  const std::string timestamp = "google/protobuf/timestamp.proto";
  const std::string duration = "google/protobuf/duration.proto";
  const std::string uuid = "utils/uuid.proto";
  const std::string version = "utils/service_version.proto";
  const std::string pose = "robot/pose.proto";
  const std::string task_center = "robot/task_center.proto";
  // Ten files import nothing, among them ota_server.proto, whose empty import list is checked once
  // more at the end of SymbolsResolveToTheirFiles. robot_api_server.proto imports the four type
  // files of its own package first.
  const Case cases[] = {
      {"cloud/action_backend.proto", "action_backend", {task_center}},
      {"cloud/config_manage.proto", "config_manage", {timestamp, uuid}},
      {"cloud/coverageplanninng.proto", "coverageplanning", {}},
      {"cloud/cron_service.proto", "crond_service", {}},
      {"cloud/deploy.proto", "deploy", {empty}},
      {"cloud/device_info.proto", "device_info", {}},
      {"cloud/lift_system_cloud.proto", "lift_system_cloud", {pose}},
      {"cloud/live_control.proto", "live_control", {uuid, duration}},
      {"cloud/live_manage.proto", "live_manage", {uuid, empty, version}},
      {"cloud/map_types.proto", "robot_api_server", {pose, task_center, uuid}},
      {"cloud/meta_backend.proto", "meta_backend", {timestamp, uuid}},
      {"cloud/ota_server.proto", "ota_server", {}},
      {"cloud/permission.proto", "permission_service", {uuid, version, "google/rpc/status.proto"}},
      {"cloud/pgm_process.proto", "img_handle", {"cloud/map_types.proto", pose}},
      {"cloud/version_types.proto", "robot_api_server", {}},
      {"cloud/task_types.proto", "robot_api_server", {pose}},
      {"cloud/trash_types.proto", "robot_api_server", {}},
      {"cloud/robot_api_server.proto",
       "robot_api_server",
       {"cloud/map_types.proto", "cloud/version_types.proto", "cloud/task_types.proto",
        "cloud/trash_types.proto", pose, "robot/base_station_cloud.proto", empty,
        "google/api/annotations.proto", uuid, "cloud/device_info.proto", "robot/base_station_manager.proto"}},
      {"cloud/robot_calibration_manage.proto", "robot_calibration_manage", {empty, version}},
      {"cloud/robot_config_manage.proto", "robot_config_manage", {empty, version}},
      {"cloud/robot_data_sync.proto", "robot_data_sync", {empty, uuid, "cloud/device_info.proto"}},
      {"cloud/robot_ota_server.proto", "robot_ota_server", {}},
      {"cloud/robot_ota.proto", "robot_ota", {empty, version, "cloud/robot_ota_server.proto"}},
      {"cloud/robot_ping.proto", "robot_ping", {empty, version, "cloud/arm_control.proto"}},
      {"cloud/robot_pty.proto", "robot_pty", {timestamp, empty, version, uuid}},
      {"cloud/robot_record.proto", "robot_record", {}},
      {"cloud/robot_trigger.proto", "robot_trigger", {empty, version}},
      {"cloud/robot_tunnel.proto", "robot_tunnel", {empty, timestamp, "utils/address.proto", uuid}},
      {"cloud/robot_upload_data.proto",
       "robot_upload_data",
       {empty, "cloud/meta_backend.proto", uuid, version}},
      {"cloud/rosproxy.proto",
       "rosproxy",
       {pose, task_center, "robot/data_center.proto", "robot/lift_system.proto", empty, version, uuid,
        "robot/wc_clean_task.proto"}},
      {"cloud/s3_server.proto", "s3_server", {}},
      {"cloud/varnel-canal.proto", "robot_api_server", {}},
      {"cloud/task_manage.proto", "task_manage", {pose, task_center, duration, timestamp}},
  };
  // Only the counts are compared here, and each case is then looked up by its own file name. The
  // table and CloudFiles must grow together when a file is added.
  ASSERT_EQ(std::size(cases), CloudFiles().size());
  for (const auto& c : cases) {
    const FileDescriptor* fd = Pool()->FindFileByName(c.file);
    ASSERT_NE(fd, nullptr) << c.file;
    EXPECT_EQ(fd->package(), c.package) << c.file;
    EXPECT_EQ(fd->syntax(), FileDescriptor::SYNTAX_PROTO3) << c.file;
    std::vector<std::string> imports;
    // dependency(i) follows the order of the import statements, which is why
    // cloud/robot_api_server.proto lists its eleven imports in a fixed sequence.
    for (int i = 0; i < fd->dependency_count(); ++i) imports.push_back(fd->dependency(i)->name());
    EXPECT_EQ(imports, c.imports) << c.file;
    // Nothing beyond what the schema declares: no file options, no reserved numbers.
    google::protobuf::FileDescriptorProto proto;
    // Copying to the proto form shows whether an options message was set at all. The descriptor's
    // options() accessor cannot show this, because it returns a default instance when none is set.
    // Reserved ranges and names are checked on top-level messages only.
    fd->CopyTo(&proto);
    EXPECT_FALSE(proto.has_options()) << c.file;
    for (const auto& m : proto.message_type()) {
      EXPECT_EQ(m.reserved_range_size() + m.reserved_name_size(), 0) << m.name();
    }
  }
}

// Four more catalogue files are placed before anchors in a copy of CloudFiles. The registered list
// is then cut down to the names in that copy, so other catalogue files may sit anywhere while
// these 37 keep their relative order. For example, cloud/arm_control.proto must follow
// cloud/action_backend.proto and precede cloud/config_manage.proto.
TEST_F(CloudCatalogue, RegisteredInThePackageOrder) {
  // The existing cloud files keep their places among ours.
  std::vector<std::string> expected = CloudFiles();
  // std::find returns end() for an anchor not in the list, and such an insert would append the
  // file at the end. Every anchor here is a CloudFiles entry, so earlier inserts do not change
  // which element an anchor names.
  auto before = [&](const char* anchor, const char* file) {
    expected.insert(std::find(expected.begin(), expected.end(), anchor), file);
  };
  before("cloud/config_manage.proto", "cloud/arm_control.proto");
  before("cloud/ota_server.proto", "cloud/session_types.proto");
  before("cloud/robot_trigger.proto", "cloud/robot_stream_video.proto");
  before("cloud/varnel-canal.proto", "cloud/session_manage.proto");

  std::vector<std::string> registered;
  // Registration order comes from CatalogueFiles, and a file listed there twice would appear twice
  // here and fail the comparison.
  for (const auto& f : schemas::CatalogueFiles()) {
    if (std::find(expected.begin(), expected.end(), f) != expected.end()) registered.push_back(f);
  }
  EXPECT_EQ(registered, expected);
}

// Symbols are named as the schemas spell them: nested messages, nested enums, enum values, methods
// and the entry types the compiler makes for map fields, such as EnvsEntry. Types of package
// robot_api_server resolve to several files, for example LiftPoint to map_types.proto and
// PolyPaths to task_types.proto. Enum values sit in the scope that encloses their enumeration, so
// robot_api_server.unknown and robot_api_server.Unknown are two symbols that differ by case.
TEST_F(CloudCatalogue, SymbolsResolveToTheirFiles) {
  const schematest::SymbolInFile cases[] = {
      {"rosproxy.RobotProxy.CompartmentMappingisCompelete", "cloud/rosproxy.proto"},
      {"rosproxy.StopTelecontrolReq", "cloud/rosproxy.proto"},
      {"rosproxy.Not_Ready", "cloud/rosproxy.proto"},
      {"robot_ping.MainArmRequestMsg.RequestBody", "cloud/robot_ping.proto"},
      {"robot_pty.PtyMsg.MsgType", "cloud/robot_pty.proto"},
      {"robot_pty.CreateSessionsRequest.EnvsEntry", "cloud/robot_pty.proto"},
      {"robot_pty.PtyService.CreateSession", "cloud/robot_pty.proto"},
      {"live_manage.LiveManage", "cloud/live_manage.proto"},
      {"robot_ota.RobotOTAService", "cloud/robot_ota.proto"},
      {"robot_ota_server.RobotOtaServer", "cloud/robot_ota_server.proto"},
      {"robot_upload_data.RobotUploadDataService.UploadFile", "cloud/robot_upload_data.proto"},
      {"robot_data_sync.DataSyncService", "cloud/robot_data_sync.proto"},
      {"robot_record.RecordReply", "cloud/robot_record.proto"},
      {"robot_trigger.RobotTriggerService.TriggerScheduleUpdate", "cloud/robot_trigger.proto"},
      {"robot_config_manage.RobotConfigManageService", "cloud/robot_config_manage.proto"},
      {"robot_calibration_manage.RobotCalibrationManageService.UploadCalibrationData",
       "cloud/robot_calibration_manage.proto"},
      {"robot_tunnel.RobotService", "cloud/robot_tunnel.proto"},
      {"robot_api_server.RobotApiServer.UploadMap", "cloud/robot_api_server.proto"},
      {"robot_api_server.UploadworkMapResp", "cloud/robot_api_server.proto"},
      {"robot_api_server.DeviceStatusTypeAuto_maintain", "cloud/robot_api_server.proto"},
      {"robot_api_server.LiftPoint", "cloud/map_types.proto"},
      {"robot_api_server.PolyPaths", "cloud/task_types.proto"},
      {"robot_api_server.TrashList", "cloud/trash_types.proto"},
      {"robot_api_server.unknown", "cloud/version_types.proto"},
      {"robot_api_server.Unknown", "cloud/version_types.proto"},
      {"robot_api_server.VarnelCanalServer.StartWatchEvent", "cloud/varnel-canal.proto"},
      {"device_info.HardwareBoardType", "cloud/device_info.proto"},
      {"task_manage.TaskManage", "cloud/task_manage.proto"},
      {"lift_system_cloud.LifySystemService", "cloud/lift_system_cloud.proto"},
      {"lift_system_cloud.LACK_FLOOR_INFOMATION", "cloud/lift_system_cloud.proto"},
      {"meta_backend.MetaService.FinishUplod", "cloud/meta_backend.proto"},
      {"meta_backend.Metadata.ObjType", "cloud/meta_backend.proto"},
      {"s3_server.S3typeTemp", "cloud/s3_server.proto"},
      {"live_control.LiveControl.RevokeLiveToken", "cloud/live_control.proto"},
      {"ota_server.OtaServer", "cloud/ota_server.proto"},
      {"config_manage.GetConfigsResponse.VersionsEntry", "cloud/config_manage.proto"},
      {"crond_service.CronService", "cloud/cron_service.proto"},
      {"permission_service.PermissionService.GetTopDistributorByAdmin", "cloud/permission.proto"},
      {"deploy.GitContentService", "cloud/deploy.proto"},
      {"action_backend.ActionBackend.GetSimpleTaskDescByName", "cloud/action_backend.proto"},
      {"coverageplanning.Coverage.getRoomSegmentation", "cloud/coverageplanninng.proto"},
      {"img_handle.image_handle.pgm_process", "cloud/pgm_process.proto"},
      {"img_handle.pgm_process_request", "cloud/pgm_process.proto"},
  };
  schematest::ExpectSymbolsInFiles(cases);
  // Names that differ only by their spelling elsewhere are not there.
  for (const char* absent :
       {"rosproxy.RobotProxy.CompartmentMappingIsComplete", "rosproxy.RobotProxy.StopTeleControl",
        "coverageplanninng.Coverage", "lift_system_cloud.LiftSystemService",
        "meta_backend.MetaService.FinishUpload", "s3_server.S3TypeTemp"}) {
    // FindFileContainingSymbol returns null when no file defines the name, and the lookup is
    // case-sensitive.
    EXPECT_EQ(Pool()->FindFileContainingSymbol(absent), nullptr) << absent;
  }
  // The OTA server's file stands alone.
  EXPECT_EQ(Pool()->FindFileByName("cloud/ota_server.proto")->dependency_count(), 0);
}

// "message" and "enum" fields name their type; "map<K,V>" and "oneof <group>" mark those shapes.
std::string Shape(const FieldDescriptor& f) {
  // Message and enumeration fields name their type in full, while scalars give the lower-case type
  // name, such as "double" or "bytes".
  auto type = [](const FieldDescriptor& x) -> std::string {
    if (x.message_type() != nullptr) return x.message_type()->full_name();
    if (x.enum_type() != nullptr) return x.enum_type()->full_name();
    return x.type_name();
  };
  // A map field is also repeated, so it is recognised first. Its key and value types come from the
  // entry message, as in "map<string,meta_backend.S3Token>".
  if (f.is_map()) {
    return "map<" + type(*f.message_type()->map_key()) + "," + type(*f.message_type()->map_value()) + ">";
  }
  // A repeated field gets the prefix, as in "repeated pose.ThreeDPose"; a singular field gets
  // none.
  std::string s = f.is_repeated() ? "repeated " + type(f) : type(f);
  // real_containing_oneof skips the one-field groups that proto3 optional creates, so only
  // declared oneofs add their name, as in "robot_pty.WinSize oneof msg".
  if (f.real_containing_oneof() != nullptr) s += " oneof " + f.real_containing_oneof()->name();
  return s;
}

// Each field is found by its full name and checked for number, shape and index. The index is
// independent of the number: TopicDataResp.robotPose has number 10 at index 1, and
// CreateRepeatTestReq.Desc has number 5 at index 0.
TEST_F(CloudCatalogue, FieldNumbersAndTypes) {
  struct Case {
    const char* field;
    int number;
    const char* shape;
    int position;  // index in declaration order
  };
  // Types from other packages appear with their package, such as pose.Pose or
  // google.protobuf.Duration. A change of import or package therefore changes the expected shape.
  const Case cases[] = {
      {"rosproxy.DataConf.origin", 2, "repeated double", 0},
      {"rosproxy.DataConf.resolution", 3, "double", 1},
      {"rosproxy.MapPGM.resolution", 2, "float", 1},
      {"rosproxy.TopicDataResp.robotPose", 10, "pose.Pose", 1},
      {"rosproxy.TopicDataResp.mapPCD", 15, "rosproxy.MapPCD", 6},
      {"rosproxy.CurMapResp.MapInfo", 2, "data_center.MapInfo", 0},
      {"rosproxy.SetCurMapReq.MapInfo", 2, "data_center.MapInfo", 0},
      {"rosproxy.FsmStatusResp.FsmStatus", 2, "task_center.FsmStatus", 0},
      {"rosproxy.GetBaseStationResp.bs", 2, "data_center.BaseStationInfo", 0},
      {"rosproxy.SetBaseStationReq.bs", 1, "data_center.BaseStationInfo", 0},
      {"rosproxy.ContinueMappingReq.map_id", 1, "int32", 0},
      {"rosproxy.OptimizeMapReq.map_id", 1, "string", 0},
      {"rosproxy.RollbackTeachingPointResp.three_d_points", 1, "repeated pose.ThreeDPose", 0},
      {"rosproxy.StartTrackTeachingReq.track_type", 2, "wc_clean_task.CompartmentWorkType", 1},
      {"robot_ping.MainArmRequestMsg.forceFeedback", 4, "arm_control.Wrench oneof RequestBody", 3},
      {"robot_ping.MainArmRequestMsg.timestamp", 6, "int64", 5},
      {"robot_ping.MainArmRespMsg.error", 4, "string", 3},
      {"robot_pty.PtyMsg.error", 2, "robot_pty.Code oneof msg", 1},
      {"robot_pty.PtyMsg.win", 5, "robot_pty.WinSize oneof msg", 4},
      {"robot_pty.CreateSessionsRequest.envs", 1, "map<string,string>", 0},
      {"robot_upload_data.UploadFileRequest.s3Token", 3, "meta_backend.S3Token", 2},
      {"robot_data_sync.SyncData.DeviceVersion", 3, "device_info.RobotVersionEnum", 2},
      {"robot_ota.OperationOTAResp.code", 1, "robot_ota_server.InstallRetCode", 0},
      {"robot_tunnel.Tunnel.id", 6, "utils.UUID", 0},
      {"robot_tunnel.Tunnel.peer", 1, "utils.PeerAddress", 1},
      {"robot_tunnel.StreamDesc.ClientStreams", 3, "bool", 2},
      {"robot_api_server.RobotStatusResp.task_map_id", 9, "int32", 7},
      {"robot_api_server.CleanListData.task_area", 3, "float", 2},
      {"robot_api_server.APICleanInfoData.task_area", 2, "int32", 1},
      {"robot_api_server.MapPGMResp.data", 3, "robot_api_server.MapPGMData", 2},
      {"robot_api_server.Resource.msg_pack", 4, "bytes", 1},
      {"robot_api_server.ListResourceResp.resource", 2, "robot_api_server.Resource", 0},
      {"robot_api_server.GenRobotInitConfigResp.Auth", 255, "bytes", 2},
      {"robot_api_server.UploadRobotStatusReq.Data", 2, "bytes", 1},
      {"robot_api_server.UpsertTaskRecordReq.Data", 3, "string", 2},
      {"robot_api_server.CreateDeviceReq.RobotVersion", 3, "device_info.RobotVersionEnum oneof DeviceVersion",
       2},
      {"robot_api_server.CreateDeviceReq.StationVersion", 4,
       "varnel_base_station_manager.StationType oneof DeviceVersion", 3},
      {"robot_api_server.MapMetaData.origin", 2, "repeated double", 1},
      {"robot_api_server.Polygon.HAIC_level", 6, "task_center.HAICLevelType", 5},
      {"robot_api_server.Image.data", 6, "repeated uint32", 5},
      {"robot_api_server.Image.isBigendian", 4, "uint32", 3},
      {"robot_api_server.WatchEvent.seq", 1, "int64", 0},
      {"task_manage.TaskDataManageReq.BsRecordData", 2, "task_manage.BsRecordData", 1},
      {"task_manage.BsRecordData.Tag", 2, "task_center.SupplyTag", 1},
      {"task_manage.UpdateRecordStatusReq.execution_time", 3, "google.protobuf.Duration", 2},
      {"lift_system_cloud.LiftConfig.bjx_config", 3, "lift_system_cloud.BeijiaxinConfig oneof liftConfig", 2},
      {"lift_system_cloud.GetLiftRsp.lift_inner_frame", 6, "lift_system_cloud.LiftFrame", 5},
      {"meta_backend.Metadata.type", 7, "meta_backend.Metadata.ObjType", 6},
      {"meta_backend.ListObjRequest.sinceTime", 6, "int32", 5},
      {"meta_backend.ListS3ServersResponse.s3Servers", 1, "map<string,meta_backend.S3Token>", 0},
      {"live_control.KeepLiveTokenReq.keep_time", 3, "google.protobuf.Duration", 2},
      {"ota_server.GetRobotReleaseReq.robot_uuid", 1, "string", 0},
      {"config_manage.LabelValueContent.robotId", 6, "repeated utils.UUID", 5},
      {"config_manage.ListRobotResponse.robots", 1, "repeated string", 0},
      {"config_manage.GetConfigsResponse.versions", 1, "map<string,config_manage.RobotConfigsVersion>", 0},
      {"config_manage.GetConfigsResponse.configs", 2, "map<string,bytes>", 1},
      {"crond_service.CreateCronTaskReq.Desc", 5, "string", 3},
      {"crond_service.CreateRepeatTestReq.Desc", 5, "string", 0},
      {"crond_service.CreateRepeatTestReq.RobotID", 8, "string", 2},
      {"crond_service.ReadCronTaskDetailResp.CronCreateTime", 2, "int64", 1},
      {"crond_service.ReadCronTasksReq.Asc", 4, "int32", 3},
      {"crond_service.ReadCronTasksResp.Total", 1, "int64", 0},
      {"permission_service.AdminListResponse.status", 2, "google.rpc.Status", 1},
      {"deploy.RunnerToJump.Env", 1, "deploy.Env", 0},
      {"coverageplanning.CovPathRequest.map_key", 8, "string", 6},
      {"coverageplanning.CovMap.map_key", 8, "string", 7},
      {"coverageplanning.CovPose.edgeFlg", 5, "int32", 4},
      {"img_handle.LiftDetectReq.rectangle", 3, "repeated pose.Poses", 2},
      {"img_handle.LiftDetectReq.take_lift_point", 2, "robot_api_server.LiftPoint", 1},
  };
  // ASSERT ends the test at the first name that does not resolve, since the later checks would
  // dereference null.
  for (const auto& c : cases) {
    const FieldDescriptor* f = Pool()->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr) << c.field;
    EXPECT_EQ(f->number(), c.number) << c.field;
    EXPECT_EQ(Shape(*f), c.shape) << c.field;
    EXPECT_EQ(f->index(), c.position) << c.field;
    // None of these fields is declared with the proto3 optional keyword.
    EXPECT_FALSE(f->has_optional_keyword()) << c.field;
  }
  // Numbers that the messages leave out are not fields.
  struct Gap {
    const char* message;
    int number;
  };
  // These numbers are left unused inside each message's range. DataConf starts at 2, TopicDataResp
  // skips 2 and 9, and Resource leaves 2 and 3 unused while msg_pack, at index 1, has number 4.
  const Gap gaps[] = {{"rosproxy.DataConf", 1},
                      {"rosproxy.TopicDataResp", 2},
                      {"rosproxy.TopicDataResp", 9},
                      {"robot_api_server.RobotStatusResp", 8},
                      {"robot_api_server.Resource", 2},
                      {"robot_api_server.Resource", 3},
                      {"robot_api_server.ListResourceResp", 1},
                      {"crond_service.CreateRepeatTestReq", 7},
                      {"crond_service.CreateCronTaskReq", 4},
                      {"coverageplanning.CovPathRequest", 7}};
  for (const auto& g : gaps) {
    const auto* m = Pool()->FindMessageTypeByName(g.message);
    ASSERT_NE(m, nullptr) << g.message;
    // FindFieldByNumber returns null for a number that no field uses.
    EXPECT_EQ(m->FindFieldByNumber(g.number), nullptr) << g.message << " " << g.number;
  }
}

// Counts are of top-level messages and of services. Enumerations add those declared at file level
// to those declared directly inside a top-level message.
TEST_F(CloudCatalogue, MessageAndEnumerationCounts) {
  struct Case {
    const char* file;
    int messages;
    int enums;  // top-level and nested
    int services;
  };
  // deploy.proto declares four services, while device_info.proto, map_types.proto and
  // version_types.proto declare none. The robot_api_server total of 83 sets the last index checked
  // below.
  const Case cases[] = {
      {"cloud/rosproxy.proto", 93, 3, 1},
      {"cloud/robot_api_server.proto", 83, 3, 1},
      {"cloud/ota_server.proto", 35, 2, 1},
      {"cloud/config_manage.proto", 42, 0, 1},
      {"cloud/cron_service.proto", 15, 0, 1},
      {"cloud/permission.proto", 16, 0, 1},
      {"cloud/deploy.proto", 4, 2, 4},
      {"cloud/action_backend.proto", 8, 0, 1},
      {"cloud/coverageplanninng.proto", 9, 0, 1},
      {"cloud/pgm_process.proto", 4, 0, 1},
      {"cloud/lift_system_cloud.proto", 27, 5, 1},
      {"cloud/meta_backend.proto", 18, 2, 1},
      {"cloud/device_info.proto", 0, 3, 0},
      {"cloud/robot_pty.proto", 8, 2, 1},
      {"cloud/robot_trigger.proto", 0, 0, 1},
      {"cloud/map_types.proto", 7, 0, 0},
      {"cloud/varnel-canal.proto", 2, 3, 1},
      {"cloud/version_types.proto", 3, 3, 0},
  };
  for (const auto& c : cases) {
    const FileDescriptor* fd = Pool()->FindFileByName(c.file);
    ASSERT_NE(fd, nullptr) << c.file;
    int enums = fd->enum_type_count();
    // Enumerations nested more than one message deep are not counted. Map entry messages are never
    // top-level, so they never add to the message count.
    for (int i = 0; i < fd->message_type_count(); ++i) enums += fd->message_type(i)->enum_type_count();
    EXPECT_EQ(fd->message_type_count(), c.messages) << c.file;
    EXPECT_EQ(enums, c.enums) << c.file;
    EXPECT_EQ(fd->service_count(), c.services) << c.file;
  }
  // The first and the last message of the two-part robot API file.
  const FileDescriptor* api = Pool()->FindFileByName("cloud/robot_api_server.proto");
  // Indexes follow declaration order, so with 83 top-level messages index 82 is the last; 46 and
  // 47 are neighbours in the file.
  EXPECT_EQ(api->message_type(0)->name(), "VersionList");
  EXPECT_EQ(api->message_type(11)->name(), "DefaultRobotReq");
  EXPECT_EQ(api->message_type(46)->name(), "RobotBaseInfo");
  EXPECT_EQ(api->message_type(47)->name(), "MapMetaData");
  EXPECT_EQ(api->message_type(82)->name(), "FrameRequest");
}

// Values are found by full name. A top-level enumeration's values live in the package scope, such
// as rosproxy.Not_Ready, and a nested one's values live under its message, such as
// robot_pty.PtyMsg.WINCH.
TEST_F(CloudCatalogue, EnumerationValues) {
  struct Case {
    const char* value;
    int number;
  };
  // s3_server.S3typeTemp is an enum value, so the name listed earlier as a symbol resolves through
  // both lookups.
  const Case cases[] = {
      {"device_info.ROBOT_VERSION_VARNEL_DONOT_USE", 0},
      {"device_info.ROBOT_VERSION_VARNEL_PRO_EVT", 10},
      {"device_info.ROBOT_VERSION_UNKNOWN", 65535},
      {"device_info.BOARD_STATION", 3},
      {"device_info.STATUS_PROD_2", 8},
      {"s3_server.S3typeTemp", 255},
      {"robot_api_server.unknown", 0},
      {"robot_api_server.Unknown", 0},
      {"robot_api_server.OK", 2},
      {"robot_api_server.DeviceStatusTypeUnknow", 0},
      {"robot_api_server.DeviceStatusTypeAuto_maintain", 5},
      {"robot_api_server.EventHeartBeat", 3},
      {"rosproxy.lidar_pose", 18},
      {"rosproxy.Not_Ready", 1},
      {"rosproxy.NEXT", 3},
      {"robot_ping.unknow", 0},
      {"robot_ping.SetZero", 8},
      {"robot_pty.PtyMsg.WINCH", 6},
      {"robot_ota_server.NOT_IN_OTA", 1},
      {"lift_system_cloud.LACK_FLOOR_INFOMATION", 6},
      {"lift_system_cloud.BEIJIAXIN", 2},
      {"lift_system_cloud.OPEN_OVER", 5},
      {"meta_backend.Metadata.OTHER", 3},
      {"task_manage.TaskRecordStatusCFail", 5},
      {"task_manage.CMD_UPLOAD_BS_RECORD", 3},
      {"ota_server.Rk_3588", 4},
      {"ota_server.Bs", 2},
      {"deploy.Testing", 0},
      {"deploy.JetsonKernel", 5},
  };
  for (const auto& c : cases) {
    const auto* v = Pool()->FindEnumValueByName(c.value);
    ASSERT_NE(v, nullptr) << c.value;
    EXPECT_EQ(v->number(), c.number) << c.value;
  }
  // What an absent enumeration field reads as.
  struct Zero {
    const char* type;
    const char* name;
  };
  // Proto3 requires the first declared value to be zero, and an unset field of the type reads as
  // that value. The table fixes its name for each listed type.
  const Zero zeros[] = {
      {"rosproxy.StreamStatus", "Running"},
      {"rosproxy.TopicName", "unknown"},
      {"robot_pty.PtyMsg.MsgType", "ERROR"},
      {"robot_pty.Code", "SUCCESS"},
      {"robot_ping.MainArmClientRequestType", "UNKNOWN"},
      {"robot_ping.MainArmState", "unknow"},
      {"robot_ota_server.OTAStatus", "IN_OTA"},
      {"robot_ota_server.WhetherOTACode", "OK"},
      {"device_info.RobotStatusEnum", "STATUS_UNKNOWN"},
      {"device_info.HardwareBoardType", "BOARD_UNKNOWN"},
      {"robot_api_server.UpdateStatus", "Unknown"},
      {"robot_api_server.ArchType", "unknown"},
      {"robot_api_server.MsgRemindLevel", "MsgRemindLevelNone"},
      {"lift_system_cloud.LiftDoorStatus", "NONE_INFO"},
      {"lift_system_cloud.LiftStatus", "WAIT_ARRIVE_START_FLOOR"},
      {"meta_backend.Metadata.ObjType", "ROSBAG"},
      {"meta_backend.ObjState", "INIT"},
      {"s3_server.S3Type", "S3TypeNone"},
      {"ota_server.ModuleType", "Body"},
      {"deploy.AptRepo", "JammyUpdates"},
  };
  for (const auto& z : zeros) {
    const auto* e = Pool()->FindEnumTypeByName(z.type);
    ASSERT_NE(e, nullptr) << z.type;
    // value(0) is the first declared value, so this checks both its number and that it comes
    // first.
    EXPECT_EQ(e->value(0)->number(), 0) << z.type;
    EXPECT_EQ(e->value(0)->name(), z.name) << z.type;
    // Without allow_alias, each number has exactly one name in the type.
    EXPECT_FALSE(e->options().allow_alias()) << z.type;
  }
  // EnumName is given the number 5 for this type, and the expected text is the digits themselves
  // rather than a value name.
  EXPECT_EQ(schemas::EnumName(Pool()->FindEnumTypeByName("device_info.RobotVersionEnum"), 5), "5");
}

// How each method of a service is declared, in order: '-' without options, 'E' with an empty option
// block, 'H' with an HTTP rule.
std::string OptionPattern(const google::protobuf::ServiceDescriptor& service) {
  // Copying each method to its proto form tells no options apart from options that are set but
  // empty, which the descriptor's options() accessor cannot do.
  std::string pattern;
  for (int i = 0; i < service.method_count(); ++i) {
    google::protobuf::MethodDescriptorProto proto;
    service.method(i)->CopyTo(&proto);
    if (!proto.has_options()) {
      pattern += '-';
    } else if (proto.options().HasExtension(google::api::http)) {
      pattern += 'H';
    } else {
      // Options that are present but serialise to zero bytes carry nothing and give 'E'. Anything
      // else without an HTTP rule gives '?'. No expected pattern contains '?', so such a method
      // fails the comparison.
      pattern += proto.options().ByteSizeLong() == 0 ? 'E' : '?';
    }
  }
  return pattern;
}

// Each listed service is checked for its version, the absence of any other service option, its
// method option pattern and its first method. GetVersion may appear only at index 0. The pattern
// length is the method count: RobotProxy's "-" plus 49 'E' makes 50, and RobotApiServer's 11 + 15
// + 13 makes 39. These match the counts in MethodsAsDeclared and the 15 rules in
// HttpRulesOfTheRobotApi.
TEST_F(CloudCatalogue, ServicesWithVersionsAndMethodOptionBlocks) {
  struct Case {
    const char* service;
    std::optional<std::string> version;
    std::string methods;  // OptionPattern
    const char* first;
  };
  // The version strings are compared exactly as ServiceVersion returns them. std::nullopt means
  // the service has no version and, by the options check below, no options at all.
  const Case cases[] = {
      {"rosproxy.RobotProxy", "20250904101500", "-" + std::string(49, 'E'), "GetVersion"},
      {"robot_ping.RobotPingService", "20240129212000", "--", "GetVersion"},
      {"robot_pty.PtyService", "20240129212000", "-----", "GetVersion"},
      {"live_manage.LiveManage", "20250522212000", "-EE", "GetVersion"},
      {"robot_ota.RobotOTAService", "20240226192000", "-E", "GetVersion"},
      {"robot_ota_server.RobotOtaServer", std::nullopt, "EEE", "Install"},
      {"robot_upload_data.RobotUploadDataService", "20240228142000", "--", "GetVersion"},
      {"robot_data_sync.DataSyncService", std::nullopt, "---", "Activate"},
      {"robot_record.RobotRecordService", std::nullopt, "E", "StartService"},
      {"robot_trigger.RobotTriggerService", "20240314212000", "-E", "GetVersion"},
      {"robot_config_manage.RobotConfigManageService", "20240322102000", "--", "GetVersion"},
      {"robot_calibration_manage.RobotCalibrationManageService", "20241101120820", "---", "GetVersion"},
      {"robot_tunnel.RobotService", std::nullopt, "---", "GetRobotsStatus"},
      {"robot_api_server.RobotApiServer", std::nullopt,
       std::string(11, '-') + std::string(15, 'H') + std::string(13, '-'), "UpsertTaskRecord"},
      {"robot_api_server.VarnelCanalServer", std::nullopt, "-", "StartWatchEvent"},
      {"task_manage.TaskManage", std::nullopt, "---", "SyncCronTask"},
      {"lift_system_cloud.LifySystemService", std::nullopt, std::string(11, '-'), "GetTakeLiftWaitPoint"},
      {"meta_backend.MetaService", std::nullopt, std::string(8, '-'), "FinishUplod"},
      {"s3_server.S3Server", std::nullopt, "--", "UploadFile"},
      {"live_control.LiveControl", std::nullopt, "---", "GenLiveToken"},
      {"ota_server.OtaServer", std::nullopt, std::string(12, 'E'), "UpdatePackage"},
      {"config_manage.ConfigManageService", std::nullopt, std::string(19, '-'), "CreateConfigFile"},
      {"crond_service.CronService", std::nullopt, std::string(7, 'E'), "CreateCronTask"},
      // Versioned, yet without a GetVersion method.
      {"permission_service.PermissionService", "20240314110000", std::string(16, '-'),
       "GetTopDistributorByAdmin"},
      {"deploy.RunnerToJumpService", std::nullopt, "-", "TriggerDeployToJump"},
      {"deploy.JumpToCloudService", std::nullopt, "-", "TriggerDeployToCloud"},
      {"deploy.RunnerToAptlyService", std::nullopt, "-", "TriggerDeployToAptly"},
      {"deploy.GitContentService", std::nullopt, "-", "TriggerUploadGitContent"},
      {"action_backend.ActionBackend", std::nullopt, "EEEE", "DoTask"},
      {"coverageplanning.Coverage", std::nullopt, "EE", "getRoomSegmentation"},
      {"img_handle.image_handle", std::nullopt, "EE", "pgm_process"},
  };
  // Names from the table collect here, so the final loop can require every service of the listed
  // files to be covered.
  std::set<std::string> listed;
  for (const auto& c : cases) {
    const auto* s = Pool()->FindServiceByName(c.service);
    ASSERT_NE(s, nullptr) << c.service;
    listed.insert(c.service);
    // Comparing std::optional values tells a missing version from any present string, including an
    // empty one.
    EXPECT_EQ(schemas::ServiceVersion(s), c.version) << c.service;
    // The version is the one service option there is.
    google::protobuf::ServiceDescriptorProto proto;
    s->CopyTo(&proto);
    EXPECT_EQ(proto.has_options(), c.version.has_value()) << c.service;
    EXPECT_EQ(OptionPattern(*s), c.methods) << c.service;
    // method(0) is the first declared method. For services whose first method is not GetVersion,
    // the next line means they have no GetVersion at all.
    EXPECT_EQ(s->method(0)->name(), c.first) << c.service;
    for (int i = 1; i < s->method_count(); ++i) EXPECT_NE(s->method(i)->name(), "GetVersion") << c.service;
  }
  // Every service of these files is in the table.
  for (const auto& path : CloudFiles()) {
    // A service added to any of these files without a row in the table fails here, reported by its
    // file path.
    const FileDescriptor* fd = Pool()->FindFileByName(path);
    ASSERT_NE(fd, nullptr) << path;
    for (int i = 0; i < fd->service_count(); ++i)
      EXPECT_TRUE(listed.count(fd->service(i)->full_name())) << path;
  }
}

// Types are named with their own package, which may differ from the service's, such as
// google.protobuf.Empty, google.rpc.Status or utils.UUID. Method and message names are matched
// exactly as declared, so StartTeleControl takes rosproxy.StartTelecontrolReq.
TEST_F(CloudCatalogue, MethodsAsDeclared) {
  const schematest::MethodShape cases[] = {
      {"rosproxy.RobotProxy.TopicData", "rosproxy.TopicDataReq", "rosproxy.TopicDataResp", true, true},
      {"rosproxy.RobotProxy.TeleControl", "rosproxy.TeleControlReq", "rosproxy.TeleControlResp", true, false},
      {"rosproxy.RobotProxy.StartTeleControl", "rosproxy.StartTelecontrolReq",
       "rosproxy.StartTelecontrolResp", false, false},
      {"rosproxy.RobotProxy.GetFSMStatus", "rosproxy.FsmStatusReq", "rosproxy.FsmStatusResp", false, false},
      {"rosproxy.RobotProxy.CancelAllTask", "rosproxy.CurTaskOpReq", "rosproxy.CurTaskOpResp", false, false},
      {"rosproxy.RobotProxy.CloudLockWheel", "rosproxy.CloudLockWheelReq", "google.protobuf.Empty", false,
       false},
      {"rosproxy.RobotProxy.CompartmentMappingisCompelete", "rosproxy.CompartmentMappingIsCompleteReq",
       "rosproxy.CompartmentMappingIsCompleteResp", false, false},
      {"robot_pty.PtyService.AttachSession", "robot_pty.PtyMsg", "robot_pty.PtyMsg", true, true},
      {"robot_pty.PtyService.ListSessions", "google.protobuf.Empty", "robot_pty.ListSessionsResponse", false,
       false},
      {"robot_ota.RobotOTAService.OperationOTA", "robot_ota.OperationOTAReq", "robot_ota.OperationOTAResp",
       false, false},
      {"robot_data_sync.DataSyncService.GetHardwareInfo", "google.protobuf.Empty", "robot_data_sync.SyncData",
       false, false},
      {"robot_api_server.RobotApiServer.AvailableBaseStation",
       "varnel_base_station_cloud.AvailableBaseStationReq",
       "varnel_base_station_cloud.AvailableBaseStationRsp", false, false},
      {"robot_api_server.RobotApiServer.GetCurMapPGM", "robot_api_server.CurMapPGMReq",
       "robot_api_server.MapPGMResp", false, false},
      {"robot_api_server.RobotApiServer.DoAction", "robot_api_server.DoReq", "robot_api_server.EmptyResp",
       false, false},
      {"robot_api_server.RobotApiServer.RobotStatusTopic", "robot_api_server.RobotTopicReq",
       "robot_api_server.RobotTopicResp", true, true},
      {"robot_api_server.RobotApiServer.GetResources", "robot_api_server.ListResourceReq",
       "robot_api_server.ListResourceResp", false, true},
      {"robot_api_server.RobotApiServer.UploadWorkMap", "robot_api_server.UploadworkMapReq",
       "robot_api_server.UploadworkMapResp", false, false},
      {"robot_api_server.RobotApiServer.CreateDeviceBoardAssociation",
       "robot_api_server.CreateDeviceBoardsAssociationReq", "google.protobuf.Empty", false, false},
      {"robot_api_server.VarnelCanalServer.StartWatchEvent", "robot_api_server.WatchACK",
       "robot_api_server.WatchEvent", true, true},
      {"permission_service.PermissionService.GetParentDistributor", "utils.UUID",
       "permission_service.DistributorResponse", false, false},
      {"permission_service.PermissionService.AddAdminByCustomer",
       "permission_service.CustomerAddAdminRequest", "google.rpc.Status", false, false},
      {"coverageplanning.Coverage.getRoomSegmentation", "coverageplanning.CovMap",
       "coverageplanning.CovPolygonVec", false, false},
      {"img_handle.image_handle.pgm_process", "img_handle.pgm_process_request",
       "img_handle.pgm_process_reply", false, false},
  };
  schematest::ExpectMethodShapes(cases);
  struct Count {
    const char* service;
    int methods;
  };
  // These totals agree with the option pattern lengths in
  // ServicesWithVersionsAndMethodOptionBlocks: 50, 39, 16 and 11.
  const Count counts[] = {{"rosproxy.RobotProxy", 50},
                          {"robot_api_server.RobotApiServer", 39},
                          {"permission_service.PermissionService", 16},
                          {"lift_system_cloud.LifySystemService", 11}};
  for (const auto& c : counts) EXPECT_EQ(Pool()->FindServiceByName(c.service)->method_count(), c.methods);
}

// These are the fifteen RobotApiServer methods that carry an HTTP rule, each a single GET or POST
// on a path. Every path is made of plain literal segments only, the one form CompileTemplate
// accepts.
TEST_F(CloudCatalogue, HttpRulesOfTheRobotApi) {
  struct Case {
    const char* method;
    const char* verb;
    const char* path;
  };
  const Case cases[] = {
      {"GetRobotList", "get", "/api/v1/server/robot/list"},
      {"GetDefaultRobot", "get", "/api/v1/server/robot/default"},
      {"GetRobotInfo", "get", "/api/v1/server/robot/info"},
      {"GetRobotStatus", "get", "/api/v1/server/robot/status"},
      {"GetCurMapPGM", "get", "/api/v1/server/robot/get_cur_map"},
      {"GetMapPGM", "get", "/api/v1/server/robot/get_map"},
      {"GetCurTaskPaths", "get", "/api/v1/server/robot/get_cur_task_paths"},
      {"LoginRobot", "get", "/api/v1/server/robot/login"},
      {"GetCleanSum", "get", "/api/v1/server/robot/clean_sum"},
      {"GetCleanInfo", "get", "/api/v1/server/robot/clean_info"},
      {"GetTaskRecordInfo", "get", "/api/v1/server/robot/task_info"},
      {"DoAction", "post", "/api/v1/server/robot/do"},
      {"GetCleanList", "get", "/api/v1/server/robot/clean_list"},
      {"RobotStatusTopic", "get", "/api/v1/server/robot/robot_topic"},
      {"GetTrashList", "get", "/api/v1/server/robot/waste_list"},
  };
  // Methods are looked up by short name within this one service, so the cases need not repeat its
  // package.
  const auto* service = Pool()->FindServiceByName("robot_api_server.RobotApiServer");
  ASSERT_NE(service, nullptr);
  for (const auto& c : cases) {
    const MethodDescriptor* m = service->FindMethodByName(c.method);
    ASSERT_NE(m, nullptr) << c.method;
    // ASSERT stops at a method without a rule before GetExtension, which would otherwise return an
    // empty default rule.
    ASSERT_TRUE(m->options().HasExtension(google::api::http)) << c.method;
    google::api::HttpRule rule = m->options().GetExtension(google::api::http);
    // HttpRule keeps its verb in a oneof, so at most one of has_get and has_post is true. A rule
    // with another verb yields "other" and an empty path, and fails the case.
    const std::string verb = rule.has_get() ? "get" : rule.has_post() ? "post" : "other";
    const std::string path = rule.has_get() ? rule.get() : rule.has_post() ? rule.post() : "";
    EXPECT_EQ(verb, c.verb) << c.method;
    EXPECT_EQ(path, c.path) << c.method;
    // The rule carries nothing beyond verb and path: no body (even on the POST DoAction), no
    // response body, no additional bindings and no selector.
    EXPECT_EQ(rule.body(), "") << c.method;
    EXPECT_EQ(rule.response_body(), "") << c.method;
    EXPECT_EQ(rule.additional_bindings_size(), 0) << c.method;
    EXPECT_EQ(rule.selector(), "") << c.method;
  }
}

// One field in these files carries an option, the deprecated services field of robot_tunnel.Robot.
// The walk below requires every other field to have none, and every message too apart from map
// entries.
TEST_F(CloudCatalogue, DeprecatedFieldAndMapEntries) {
  const auto* robot_services = Pool()->FindFieldByName("robot_tunnel.Robot.services");
  ASSERT_NE(robot_services, nullptr);
  EXPECT_TRUE(robot_services->options().deprecated());
  // Every other field of these files is declared without options.
  for (const auto& path : CloudFiles()) {
    const FileDescriptor* fd = Pool()->FindFileByName(path);
    ASSERT_NE(fd, nullptr) << path;
    google::protobuf::FileDescriptorProto proto;
    fd->CopyTo(&proto);
    std::vector<const google::protobuf::DescriptorProto*> messages;
    for (const auto& m : proto.message_type()) messages.push_back(&m);
    // The loop indexes rather than iterates because it appends nested messages while walking,
    // which visits them breadth-first. The stored pointers stay valid because they point into
    // proto, which is not changed.
    for (size_t i = 0; i < messages.size(); ++i) {
      const auto& m = *messages[i];
      // Only a map entry message may carry options here, since the compiler creates those with
      // map_entry set.
      EXPECT_EQ(m.has_options(), m.options().map_entry()) << path << " " << m.name();
      for (const auto& n : m.nested_type()) messages.push_back(&n);
      for (const auto& f : m.field()) {
        // This is the single field allowed options, named by file, message and field.
        const bool deprecated =
            path == "cloud/robot_tunnel.proto" && m.name() == "Robot" && f.name() == "services";
        EXPECT_EQ(f.has_options(), deprecated) << path << " " << m.name() << "." << f.name();
        EXPECT_FALSE(f.has_json_name()) << path << " " << m.name() << "." << f.name();
      }
    }
    // Only file-level enumerations are checked here; enumerations nested in messages are not
    // visited.
    for (const auto& e : proto.enum_type()) EXPECT_FALSE(e.has_options()) << e.name();
  }
}

// The expected names follow protobuf's default conversion: each underscore is dropped and the
// letter after it upper-cased, while other letters keep their case. So PGM_location becomes
// PGMLocation, g_id becomes gId, disinfectant_mgL becomes disinfectantMgL, and Gid stays Gid.
TEST_F(CloudCatalogue, JsonNamesAreTheCompilerDefaults) {
  const schematest::JsonName cases[] = {
      {"robot_api_server.MapMetaData.PGM_location", "PGMLocation"},
      {"robot_api_server.MapMetaData.PBStream_location", "PBStreamLocation"},
      {"robot_api_server.CheckNewVersionResp.version_list", "versionList"},
      {"robot_api_server.RobotStatusResp.nm_timestamp", "nmTimestamp"},
      {"robot_api_server.RobotStaticInfoReq.g_id", "gId"},
      {"robot_api_server.DoReq.Gid", "Gid"},
      {"robot_api_server.UpsertTaskRecordReq.RobotId", "RobotId"},
      {"robot_api_server.Polygon.disinfectant_mgL", "disinfectantMgL"},
      {"robot_api_server.Polygon.HAIC_level", "HAICLevel"},
      {"robot_api_server.Image.isBigendian", "isBigendian"},
      {"robot_api_server.WatchEvent.robot_id", "robotId"},
      {"rosproxy.ContinueMappingReq.map_id_str", "mapIdStr"},
      {"rosproxy.CurMapResp.MapInfo", "MapInfo"},
      {"rosproxy.QueryTeachingPointsRsp.three_d_points", "threeDPoints"},
      {"robot_ping.MainArmRequestMsg.RequestType", "RequestType"},
      {"robot_pty.Session.create_time", "createTime"},
      {"robot_tunnel.StreamDesc.ServerStreams", "ServerStreams"},
      {"robot_data_sync.SyncData.DeviceId", "DeviceId"},
      {"task_manage.UpdateRecordStatusReq.execution_time", "executionTime"},
      {"lift_system_cloud.WanglongConfig.wl_robot_id", "wlRobotId"},
      {"lift_system_cloud.TakeLiftPointSet.cur_map_wait_lift_p", "curMapWaitLiftP"},
      {"live_control.GenLiveTokenResp.rtmp_key", "rtmpKey"},
      {"config_manage.RobotConfigsVersion.Id", "Id"},
      {"crond_service.CreateCronTaskReq.CrondCreateTime", "CrondCreateTime"},
      {"action_backend.DoActionReq.g_id", "gId"},
      {"coverageplanning.CovMap.image_data", "imageData"},
      {"img_handle.pgm_process_request.src_file_key", "srcFileKey"},
  };
  schematest::ExpectJsonNames(cases);
}

}  // namespace
