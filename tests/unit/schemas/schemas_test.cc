/*
 * Checks the schema catalogue from code that includes the generated headers. It covers
 * registration and import order, the files that symbols resolve to, service versions and method
 * shapes in the pool, enumeration names, JSON names, and the exact bytes several generated
 * messages produce. The fixture tests read the shared pool through schematest::Pool, while the
 * plain tests use generated types directly. Wire expectations are assembled from Bytes pieces and
 * Uuid16 so each field's tag, length and payload can be read off separately.
 */
#include <gmock/gmock.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/arm_control.pb.h"
#include "cloud/session_manage.pb.h"
#include "descriptor_cases.h"
#include "robot/robot_common.pb.h"
#include "schemas/schemas.h"
#include "utils/address.pb.h"
#include "utils/uuid.pb.h"

namespace {

using schematest::Bytes;
using schematest::Pool;

// Builds 16 bytes of consecutive values starting at first. For example, Uuid16(0xa0) gives 0xa0
// through 0xaf, so each id in a message is distinct and easy to spot in the expected bytes.
std::string Uuid16(int first) {
  std::string s;
  for (int i = 0; i < 16; ++i) s.push_back(static_cast<char>(first + i));
  return s;
}

using SchemaCatalogue = schematest::RegisteredCatalogue;

TEST_F(SchemaCatalogue, RegistersEveryFileInImportOrder) {
  // RegisterAll is expected to report nothing missing.
  EXPECT_THAT(schemas::RegisterAll(), testing::IsEmpty());

  const auto files = schemas::CatalogueFiles();
  const std::vector<std::string> expected = {
      "utils/address.proto",        "utils/service_version.proto", "utils/uuid.proto",
      "robot/robot_common.proto",   "cloud/arm_control.proto",     "cloud/session_types.proto",
      "cloud/robot_stream_video.proto", "cloud/session_manage.proto", "grpctunnel/v1/tunnel.proto"};
  for (const auto& path : expected) {
    EXPECT_NE(Pool()->FindFileByName(path), nullptr) << path;
    EXPECT_THAT(files, testing::Contains(path));
  }
  // Every file stands after each file it imports (by the names the file writes: an import may name
  // no registered file, and the pool then holds no descriptor for it).
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_NE(Pool()->FindFileByName(files[i]), nullptr) << files[i];
    // The compiled proto of each file must name itself by its catalogue path. Each import that
    // appears in the catalogue must sit at an earlier index, and imports outside the catalogue are
    // skipped.
    const google::protobuf::FileDescriptorProto proto = schematest::Compiled(files[i]);
    EXPECT_EQ(proto.name(), files[i]);
    for (const auto& dep : proto.dependency()) {
      auto pos = std::find(files.begin(), files.end(), dep);
      if (pos != files.end()) {
        EXPECT_LT(pos - files.begin(), static_cast<long>(i)) << files[i] << " imports " << dep;
      }
    }
  }
}

TEST_F(SchemaCatalogue, SymbolsResolveToTheirFiles) {
  const schematest::SymbolInFile cases[] = {
      {"utils.UUID", "utils/uuid.proto"},
      {"utils.UUIDs", "utils/uuid.proto"},
      {"utils.PeerAddress", "utils/address.proto"},
      {"utils.service_version", "utils/service_version.proto"},
      {"utils.ServiceVersion", "utils/service_version.proto"},
      {"arm_control.ArmTele", "cloud/arm_control.proto"},
      {"arm_control.ReqMassage", "cloud/arm_control.proto"},
      {"arm_control.ControlState", "cloud/arm_control.proto"},
      {"arm_control.ArmControlStreamServer", "cloud/arm_control.proto"},
      {"arm_control.ArmControlStreamServer.ArmTeleStream", "cloud/arm_control.proto"},
      {"session_manage.SessionState", "cloud/session_types.proto"},
      {"session_manage.ListSessionResp.SessionStateInfo", "cloud/session_manage.proto"},
      {"session_manage.SessionManageService", "cloud/session_manage.proto"},
      {"robot_stream_video.StreamVideoService", "cloud/robot_stream_video.proto"},
      {"robot_common.RobotEventSource", "robot/robot_common.proto"},
      {"grpctunnel.v1.ServerToClient", "grpctunnel/v1/tunnel.proto"},
      {"grpctunnel.v1.TunnelService.OpenReverseTunnel", "grpctunnel/v1/tunnel.proto"},
  };
  schematest::ExpectSymbolsInFiles(cases);
  // utils.service_version extends ServiceOptions under number 50592.
  const auto* ext = Pool()->FindExtensionByName("utils.service_version");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->number(), 50592);
  EXPECT_EQ(ext->containing_type()->full_name(), "google.protobuf.ServiceOptions");
}

// A service with no version, an unknown service in a known file, and any service in an unknown
// file all yield nullopt.
TEST_F(SchemaCatalogue, ServiceVersions) {
  struct Case {
    const char* file;
    const char* service;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"cloud/arm_control.proto", "ArmControlStreamServer", "20250506212000"},
      {"cloud/arm_control.proto", "ArmControlProxyServer", "20250506212000"},
      {"cloud/arm_control.proto", "ArmControlServer", std::nullopt},
      {"cloud/session_manage.proto", "ArmControlSessionServerService", "20250707092000"},
      {"cloud/session_manage.proto", "SessionManageService", std::nullopt},
      {"cloud/robot_stream_video.proto", "StreamVideoService", "20250714212000"},
      {"cloud/arm_control.proto", "NoSuchService", std::nullopt},
      {"no/such_file.proto", "ArmControlStreamServer", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(schemas::ServiceVersion(c.file, c.service), c.version) << c.service;
  }
}

TEST_F(SchemaCatalogue, ServiceMethodsAndStreaming) {
  // Each case gives a method's full name, its input and output types and two streaming flags.
  // GetVersion is unary, while ArmTeleStream and ArmControl set both flags.
  const schematest::MethodShape cases[] = {
      {"arm_control.ArmControlStreamServer.GetVersion", "google.protobuf.Empty", "utils.ServiceVersion", false, false},
      {"arm_control.ArmControlStreamServer.ArmTeleStream", "arm_control.ArmTele", "arm_control.ArmTele", true, true},
      {"arm_control.ArmControlServer.ArmControl", "arm_control.ArmControlReq", "arm_control.ArmControlResp", true, true},
      {"session_manage.ArmControlSessionServerService.StopArmControlSessionWithToken",
       "session_manage.StopArmControlSessionWithTokenReq", "google.protobuf.Empty", false, false},
      {"session_manage.SessionManageService.UpdateSessionState", "session_manage.UpdateSessionStateReq",
       "session_manage.UpdateSessionStateResp", true, true},
      {"robot_stream_video.StreamVideoService.OpenStreamVideo", "robot_stream_video.OpenStreamVideoReq",
       "robot_stream_video.OpenStreamVideoResp", false, false},
  };
  schematest::ExpectMethodShapes(cases);
  // GetVersion must be the service's first method, so declaration order is kept in the pool.
  EXPECT_EQ(Pool()->FindServiceByName("arm_control.ArmControlStreamServer")->method(0)->name(), "GetVersion");
}

// Names come back exactly as declared, in their own case. Numbers with no value, including -1,
// print as signed decimal, and a null descriptor yields the decimal text.
TEST(EnumName, AssignedNamesAndUnassignedNumbers) {
  EXPECT_EQ(schemas::EnumName(robot_common::MODEL_MANUAL), "MODEL_MANUAL");
  EXPECT_EQ(schemas::EnumName(robot_common::CMD_ARM_TELE_START), "CMD_ARM_TELE_START");
  EXPECT_EQ(schemas::EnumName(robot_common::CMD_ARM_TELE_STOP), "CMD_ARM_TELE_STOP");
  EXPECT_EQ(schemas::EnumName(static_cast<robot_common::RobotCmd>(9)), "9");
  EXPECT_EQ(schemas::EnumName(static_cast<robot_common::RobotEventId>(10015)), "10015");
  EXPECT_EQ(schemas::EnumName(robot_common::CMD_RECOVERY_DOCKING_STATUS), "CMD_RECOVERY_DOCKING_STATUS");
  EXPECT_EQ(schemas::EnumName(robot_common::OTA_NOT_READY), "OTA_NOT_READY");
  EXPECT_EQ(schemas::EnumName(arm_control::tele_idle), "tele_idle");
  EXPECT_EQ(schemas::EnumName(static_cast<arm_control::ControlState>(8)), "8");
  EXPECT_EQ(schemas::EnumName(static_cast<arm_control::ControlState>(-1)), "-1");
  EXPECT_EQ(schemas::EnumName(session_manage::Closeing), "Closeing");
  EXPECT_EQ(schemas::EnumName(session_manage::UNKNOW), "UNKNOW");
  EXPECT_EQ(schemas::EnumName(nullptr, 3), "3");
}

// Pins each command enumeration's size. RobotEventId is the largest at 106 values.
TEST(EnumName, ValueCountsOfTheCommandEnumerations) {
  struct Case {
    const google::protobuf::EnumDescriptor* type;
    int values;
  };
  const Case cases[] = {
      {robot_common::RobotModelID_descriptor(), 19}, {robot_common::RobotCmd_descriptor(), 70},
      {robot_common::ErrCode_descriptor(), 17},      {robot_common::RobotEventId_descriptor(), 106},
      {robot_common::RobotEventSource_descriptor(), 9}, {arm_control::ControlType_descriptor(), 20},
      {arm_control::ControlState_descriptor(), 8},
  };
  for (const auto& c : cases) EXPECT_EQ(c.type->value_count(), c.values) << c.type->full_name();
}

TEST(JsonNames, CompilerDefaultsLetterForLetter) {
  const schematest::JsonName cases[] = {
      {"arm_control.ReqMassage.jog_move", "jogMove"},
      {"arm_control.ArmTele.req_massage", "reqMassage"},
      {"arm_control.Ack.errorMsg", "errorMsg"},
      {"arm_control.Pose.Position", "Position"},
      {"arm_control.JogMove.ControlType", "ControlType"},
      {"arm_control.AbnormalMessage.error_massage", "errorMassage"},
      {"session_manage.UpdateSessionStateReq.sessionId", "sessionId"},
      {"session_manage.ListSessionResp.Sessions", "Sessions"},
      {"utils.Ipv6Address.zone", "zone"},
  };
  schematest::ExpectJsonNames(cases);
  // Reflection must not claim an explicit json_name the schema does not give.
  google::protobuf::FieldDescriptorProto proto;
  Pool()->FindFieldByName("arm_control.ReqMassage.jog_move")->CopyTo(&proto);
  EXPECT_FALSE(proto.has_json_name());

  // JSON output uses the declared names Sessions and sessionState and writes the enum value by its
  // name, not its number.
  session_manage::ListSessionResp resp;
  resp.add_sessions()->set_sessionstate(session_manage::Closeing);
  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(resp, &json).ok());
  EXPECT_EQ(json, R"({"Sessions":[{"sessionState":"Closeing"}]})");
}

// The length byte 0x10 is 16, the size of the payload that follows.
TEST(WireForm, UuidIsTagLengthAndSixteenBytes) {
  utils::UUID id;
  id.set_uuid(Uuid16(0xa0));
  EXPECT_EQ(id.SerializeAsString(), Bytes({0x0a, 0x10}) + Uuid16(0xa0));
}

// An unset oneof serializes to nothing. Setting v6 clears v4, and calling mutable_v4 alone
// switches the case back even though nothing inside it is set.
TEST(WireForm, AddressOneofKeepsOneFamily) {
  utils::Address a;
  EXPECT_EQ(a.SerializeAsString(), "");
  a.mutable_v4()->set_ip(Bytes({127, 0, 0, 1}));
  a.mutable_v6()->set_zone("eth0");
  EXPECT_FALSE(a.has_v4());
  EXPECT_EQ(a.address_case(), utils::Address::kV6);
  a.mutable_v4();
  EXPECT_FALSE(a.has_v6());
  EXPECT_EQ(a.address_case(), utils::Address::kV4);
}

// Taking a mutable pointer to another member moves the oneof there and drops jog_move.
// control_state sits outside the oneof and survives each switch.
TEST(WireForm, ReqMassageBodyIsOneOfSeven) {
  arm_control::ReqMassage m;
  m.set_control_state(arm_control::manual_idle);
  m.mutable_jog_move()->set_controltype(1);
  m.mutable_jog_move()->set_x(-3);
  EXPECT_EQ(m.ReqBody_case(), arm_control::ReqMassage::kJogMove);
  m.mutable_state_data();
  EXPECT_FALSE(m.has_jog_move());
  EXPECT_EQ(m.ReqBody_case(), arm_control::ReqMassage::kStateData);
  EXPECT_EQ(m.control_state(), arm_control::manual_idle);
  m.set_open_force_feedback(false);  // a oneof member is present even at its default
  EXPECT_EQ(m.ReqBody_case(), arm_control::ReqMassage::kOpenForceFeedback);
  // Only control_state and open_force_feedback reach the wire, and the displaced members leave no
  // trace.
  EXPECT_EQ(m.SerializeAsString(), Bytes({0x08, 0x02, 0x40, 0x00}));
}

// sessiontype, isclient and errorcode are set, yet the expected bytes hold only the three ids.
// Each id has an outer length of 0x12, that is 18: the inner two-byte header plus 16 bytes.
TEST(WireForm, SessionHeartBeatCarriesOnlyIds) {
  session_manage::UpdateSessionStateReq beat;
  beat.mutable_sessionid()->set_uuid(Uuid16(0x10));
  beat.mutable_token()->set_uuid(Uuid16(0x20));
  beat.mutable_robotid()->set_uuid(Uuid16(0x30));
  beat.set_sessiontype(session_manage::Arm_CONTROL);
  beat.set_isclient(false);
  beat.set_errorcode(0);
  const std::string inner = Bytes({0x0a, 0x10});
  EXPECT_EQ(beat.SerializeAsString(), Bytes({0x0a, 0x12}) + inner + Uuid16(0x10) + Bytes({0x12, 0x12}) + inner +
                                          Uuid16(0x20) + Bytes({0x1a, 0x12}) + inner + Uuid16(0x30));

  session_manage::UpdateSessionStateResp resp;
  // An empty string parses as a message with active false.
  ASSERT_TRUE(resp.ParseFromString(""));
  EXPECT_FALSE(resp.active());
  ASSERT_TRUE(resp.ParseFromString(Bytes({0x08, 0x01})));
  EXPECT_TRUE(resp.active());
}

TEST(WireForm, RepeatedDoublesArePacked) {
  arm_control::JointState js;
  js.add_position(1.0);
  js.add_position(0.0);
  const std::string one = Bytes({0, 0, 0, 0, 0, 0, 0xf0, 0x3f});
  const std::string zero(8, '\0');
  // Both doubles share one length-delimited field, where 0x10 is 16 for two eight-byte values. The
  // 0.0 element is still written, because every repeated element is kept.
  EXPECT_EQ(js.SerializeAsString(), Bytes({0x1a, 0x10}) + one + zero);
}

}  // namespace
