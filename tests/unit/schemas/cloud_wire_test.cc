// Wire forms of the cloud service catalogue: what a peer writes and reads for the shapes that are easy
// to get wrong (oneof members at zero, field 255, packed lists, presence of empty messages, large enum
// numbers, gaps in the numbering) and the JSON form of the tricky names.

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "descriptor_cases.h"

namespace {

using schematest::New;

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", b);
    out += buf;
  }
  return out;
}

std::string Bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 3)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

using CloudWire = schematest::RegisteredCatalogue;

TEST_F(CloudWire, WrittenAsPeersExpect) {
  struct Case {
    const char* type;
    const char* text;  // text form of the message
    const char* hex;   // its encoding
  };
  const Case cases[] = {
      // A oneof member set to its zero value is present and written; a plain field at zero is not.
      {"robot_api_server.CreateDeviceReq", "RobotVersion: ROBOT_VERSION_VARNEL_DONOT_USE", "18 00"},
      {"robot_api_server.CreateDeviceReq", "StationVersion: INTEGRATED_BASE_STATION_OLD_VERSION", "20 00"},
      {"robot_api_server.CreateDeviceReq", "Name: \"n\"", "0a 01 6e"},
      {"robot_ping.MainArmRequestMsg", "enablePower: false timestamp: 0", "10 00"},
      {"robot_ping.MainArmRespMsg", "success: false error: \"e\"", "18 00 22 01 65"},
      {"robot_pty.PtyMsg", "error: SUCCESS", "10 00"},
      {"lift_system_cloud.LiftConfig", "bjx_config {}", "1a 00"},
      {"lift_system_cloud.OperateLiftDoorReq", "open_door: false robot_in_lift: false", ""},
      // Field 255 takes a two-byte key.
      {"robot_api_server.GenRobotInitConfigResp", "RobotId: \"r\" Auth: \"\\001\"", "0a 01 72 fa 0f 01 01"},
      // Repeated numbers are packed.
      {"robot_api_server.Image", "data: 1 data: 300", "32 03 01 ac 02"},
      {"rosproxy.DataConf", "origin: 1.5 resolution: 0.5",
       "12 08 00 00 00 00 00 00 f8 3f 19 00 00 00 00 00 00 e0 3f"},
      {"rosproxy.MapPGM", "resolution: 0.5", "15 00 00 00 3f"},
      // Enumeration numbers above one byte.
      {"robot_data_sync.SyncData", "DeviceVersion: ROBOT_VERSION_UNKNOWN", "18 ff ff 03"},
      {"s3_server.S3UploadFileRequest", "type: S3typeTemp", "10 ff 01"},
      // Fields numbered apart from their neighbours, and declared out of order.
      {"rosproxy.TopicDataResp", "topicName: map robotPose {}", "08 02 52 00"},
      {"rosproxy.CurMapResp", "MapInfo {}", "12 00"},
      {"rosproxy.GetBaseStationResp", "bs {}", "12 00"},
      {"robot_tunnel.Tunnel", "id {} peer { port: 1 }", "0a 02 10 01 32 00"},
      {"robot_api_server.ListResourceResp", "resource {} index: 1", "12 00 18 01"},
      {"crond_service.CreateRepeatTestReq", "Desc: \"d\" Zone: \"z\" RobotID: \"r\"",
       "2a 01 64 32 01 7a 42 01 72"},
      {"coverageplanning.CovPathRequest", "map_key: \"k\"", "42 01 6b"},
      // A set empty message differs from an absent one.
      {"robot_api_server.Zone", "wait_lift_point {}", "5a 00"},
      {"robot_api_server.LiftPoint", "end_point { yaw: 0 }", "12 00"},
      {"live_control.KeepLiveTokenReq", "keep_time {}", "1a 00"},
      {"task_manage.UpdateRecordStatusReq", "execution_time {}", "1a 00"},
      {"lift_system_cloud.GetLiftRsp", "lift_inner_frame {}", "32 00"},
      // Envelopes and messages without fields at their defaults are empty.
      {"robot_api_server.EmptyResp", "code: 0 msg: \"\"", ""},
      {"google.rpc.Status", "code: 0 message: \"\"", ""},
      {"ota_server.GetRobotReleaseReq", "robot_uuid: \"\"", ""},
      // Map entries.
      {"meta_backend.ListS3ServersResponse", "s3Servers { key: \"k\" value { ak: \"a\" } }",
       "0a 08 0a 01 6b 12 03 0a 01 61"},
      {"config_manage.GetConfigsResponse", "configs { key: \"c\" value: \"\\000\" }",
       "12 06 0a 01 63 12 01 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " {" + c.text + "}");
    auto msg = New(c.type);
    ASSERT_NE(msg, nullptr);
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, msg.get()));
    EXPECT_EQ(Hex(msg->SerializeAsString()), c.hex);
    auto back = New(c.type);
    ASSERT_TRUE(back->ParseFromString(Bytes(c.hex)));
    EXPECT_EQ(back->SerializeAsString(), msg->SerializeAsString());
    EXPECT_EQ(back->ShortDebugString(), msg->ShortDebugString());
  }
}

TEST_F(CloudWire, ReadAsPeersWriteIt) {
  struct Case {
    const char* type;
    const char* hex;    // as it arrives
    const char* text;   // what it reads as (unknown fields by number)
    const char* again;  // how it is written back
  };
  const Case cases[] = {
      // Numbers no field has survive as unknown fields, in both directions.
      {"rosproxy.TopicDataResp", "28 07", "5: 7", "28 07"},
      {"robot_api_server.RobotStatusResp", "40 01 48 02", "task_map_id: 2 8: 1", "48 02 40 01"},
      {"robot_api_server.Resource", "12 01 78 1a 00 22 01 79", "msg_pack: \"y\" 2: \"x\" 3: \"\"",
       "22 01 79 12 01 78 1a 00"},
      {"robot_api_server.ListResourceResp", "08 05", "1: 5", "08 05"},
      {"rosproxy.DataConf", "09 00 00 00 00 00 00 f0 3f", "1: 0x3ff0000000000000",
       "09 00 00 00 00 00 00 f0 3f"},
      // Field 255 before, after or between the others.
      {"robot_api_server.GenRobotInitConfigResp", "fa 0f 01 01 12 01 6d 0a 01 72",
       "RobotId: \"r\" Mac: \"m\" Auth: \"\\001\"", "0a 01 72 12 01 6d fa 0f 01 01"},
      // Unpacked repeated numbers are accepted and written packed.
      {"robot_api_server.Image", "30 01 30 ac 02", "data: 1 data: 300", "32 03 01 ac 02"},
      {"robot_api_server.MapMetaData", "11 00 00 00 00 00 00 f0 3f", "origin: 1",
       "12 08 00 00 00 00 00 00 f0 3f"},
      // Fields are matched by number, not by declaration order.
      {"robot_tunnel.Tunnel", "32 00 0a 00", "peer { } id { }", "0a 00 32 00"},
      // An enumeration number that is not listed reads back as that number.
      {"robot_data_sync.SyncData", "18 05", "DeviceVersion: 5", "18 05"},
      {"robot_api_server.UploadRobotInfoReq", "10 09", "deviceStatus: 9", "10 09"},
      // A map key given twice ends with the last value.
      {"robot_pty.CreateSessionsRequest", "0a 06 0a 01 6b 12 01 31 0a 06 0a 01 6b 12 01 32",
       "envs { key: \"k\" value: \"2\" }", "0a 06 0a 01 6b 12 01 32"},
      // An entry without value maps to an empty record, one without key uses the empty text.
      {"meta_backend.ListS3ServersResponse", "0a 03 0a 01 6b", "s3Servers { key: \"k\" value { } }",
       "0a 05 0a 01 6b 12 00"},
      {"meta_backend.ListS3ServersResponse", "0a 05 12 03 0a 01 61",
       "s3Servers { key: \"\" value { ak: \"a\" } }", "0a 07 0a 00 12 03 0a 01 61"},
      // Setting the later oneof member on the wire replaces the earlier one.
      {"robot_api_server.CreateDeviceReq", "18 01 20 01",
       "StationVersion: INTEGRATED_BASE_STATION_2024_930_VERSION", "20 01"},
      {"lift_system_cloud.LiftConfig", "12 00 08 02 1a 00", "lift_system: BEIJIAXIN bjx_config { }",
       "08 02 1a 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " [" + c.hex + "]");
    auto msg = New(c.type);
    ASSERT_NE(msg, nullptr);
    ASSERT_TRUE(msg->ParseFromString(Bytes(c.hex)));
    EXPECT_EQ(msg->ShortDebugString(), c.text);
    EXPECT_EQ(Hex(msg->SerializeAsString()), c.again);
  }
}

TEST_F(CloudWire, JsonFormOfTrickyNames) {
  struct Case {
    const char* type;
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {"robot_api_server.MapMetaData", "PGM_location: \"p\" PBStream_location: \"b\"",
       R"({"PGMLocation":"p","PBStreamLocation":"b"})"},
      {"robot_api_server.Polygon", "disinfectant_mgL: 3 HAIC_level: HAICLevel_polluted",
       R"({"disinfectantMgL":3,"HAICLevel":"HAICLevel_polluted"})"},
      {"robot_api_server.Image", "isBigendian: 1", R"({"isBigendian":1})"},
      {"robot_api_server.DoReq", "Gid: \"g\"", R"({"Gid":"g"})"},
      {"robot_api_server.GenRobotInitConfigResp", "Auth: \"\\377\"", R"({"Auth":"/w=="})"},
      {"rosproxy.ContinueMappingReq", "map_id: 1 map_id_str: \"1\"", R"({"mapId":1,"mapIdStr":"1"})"},
      {"rosproxy.RequireTopicResp", "status: Not_Ready", R"({"status":"Not_Ready"})"},
      {"robot_ping.MainArmStates", "gripSignal: true isForceFeedbackOpen: true",
       R"({"gripSignal":true,"isForceFeedbackOpen":true})"},
      {"robot_pty.CreateSessionsRequest", "envs { key: \"TERM\" value: \"xterm\" }",
       R"({"envs":{"TERM":"xterm"}})"},
      {"robot_data_sync.SyncData", "DeviceVersion: ROBOT_VERSION_UNKNOWN",
       R"({"DeviceVersion":"ROBOT_VERSION_UNKNOWN"})"},
      {"s3_server.S3DownloadFileRequest", "type: S3typeTemp", R"({"type":"S3typeTemp"})"},
      {"crond_service.ReadCronTasksResp", "Total: 5", R"({"Total":"5"})"},
      {"coverageplanning.CovMap", "image_data: \"\\000\"", R"({"imageData":"AA=="})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto msg = New(c.type);
    ASSERT_NE(msg, nullptr);
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, msg.get()));
    std::string json;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(*msg, &json).ok());
    EXPECT_EQ(json, c.json);
    auto back = New(c.type);
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(json, back.get()).ok());
    EXPECT_EQ(back->SerializeAsString(), msg->SerializeAsString());
  }
}

}  // namespace
