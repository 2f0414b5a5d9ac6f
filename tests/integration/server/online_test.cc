// The real executable brought online against the cloud-side peer over loopback TLS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/session_manage.pb.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/empty.pb.h"
#include "grpc/reflection/v1/reflection.pb.h"
#include "peer.h"
#include "server_fixture.h"
#include "server_process.h"
#include "utils/service_version.pb.h"

namespace {

using namespace std::chrono_literals;

using testsupport::kRobotUuidText;
using testsupport::kSessionService;
using testsupport::kStreamService;

// The server with the example configuration.
class Online : public servertest::OnlineTest {};

std::string First(const rpc::Metadata& md, const std::string& key) {
  auto it = md.find(key);
  return it == md.end() || it->second.empty() ? std::string() : it->second.front();
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

utils::UUID Token(char fill) {
  utils::UUID id;
  id.set_uuid(std::string(16, fill));
  return id;
}

TEST_F(Online, BothTunnelsServeAndASessionStopRedialsTheStreamTunnel) {
  ASSERT_NO_FATAL_FAILURE(StartOnline());

  auto session = peer_->WaitForTunnel(kSessionService, 30s);
  auto stream = peer_->WaitForTunnel(kStreamService, 30s);
  ASSERT_NE(session, nullptr);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(First(session->request_metadata(), "hostname"), kRobotUuidText);
  EXPECT_EQ(First(session->request_metadata(), "services"), R"({"session_manage.ArmControlSessionServerService":"20250707092000"})");
  EXPECT_EQ(First(stream->request_metadata(), "services"), R"({"arm_control.ArmControlStreamServer":"20250506212000"})");

  ExpectServing(*stream, "/arm_control.ArmControlStreamServer/GetVersion", "20250506212000");

  const std::string stop = "/session_manage.ArmControlSessionServerService/StopArmControlSessionWithToken";
  const std::string start = "/session_manage.ArmControlSessionServerService/StartArmControlSessionWithToken";
  session_manage::StopArmControlSessionWithTokenReq no_session;  // nothing stored, no token
  auto refused = session->UnaryMsg<google::protobuf::Empty>(stop, no_session);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), core::Code::kUnknown);
  EXPECT_EQ(refused.error().message(), "ErrorCode: 101300018, session token check fail");

  session_manage::StartArmControlSessionWithTokenReq begin;
  *begin.mutable_sessionid() = Token('s');
  *begin.mutable_token() = Token('t');
  ASSERT_TRUE(session->UnaryMsg<google::protobuf::Empty>(start, begin).ok());

  session_manage::StopArmControlSessionWithTokenReq wrong;
  *wrong.mutable_token() = Token('x');
  EXPECT_FALSE(session->UnaryMsg<google::protobuf::Empty>(stop, wrong).ok());

  session_manage::StopArmControlSessionWithTokenReq right;
  *right.mutable_token() = Token('t');
  ASSERT_TRUE(session->UnaryMsg<google::protobuf::Empty>(stop, right).ok());
  // The stop signal tears the stream tunnel down; the robot dials it again at once.
  EXPECT_TRUE(stream->WaitEnded(20s));
  auto again = peer_->WaitForTunnel(kStreamService, 30s);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, stream);
  EXPECT_FALSE(session->WaitEnded(100ms));  // the session tunnel stays
}

// A run file whose stream intervals are not positive starts all the same, with a warning for each, and
// every teleoperation stream is refused at once with FAILED_PRECONDITION naming them, while the
// tunnels go on serving.
TEST_F(Online, IntervalsThatAreNotPositiveAreWarnedOfAndRefuseEveryStream) {
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() / ("armctl-intervals-" + std::to_string(::getpid()) + ".yaml");
  std::ofstream(config) << "Server:\n  SendStateDataInterval: 0\n  SessionHeartbeatInterval: 5\n"
                        << "  SendMainArmJointInterval: -20\n";
  testsupport::ServerSpec spec;
  spec.config = config.string();
  ASSERT_NO_FATAL_FAILURE(StartOnline(PeerOptions(), spec));
  auto stream = peer_->WaitForTunnel(kStreamService, 30s);
  std::filesystem::remove(config);
  ASSERT_NE(stream, nullptr) << server_->Log();

  const std::string state = "SendStateDataInterval is 0, not a positive number of milliseconds";
  const std::string joints = "SendMainArmJointInterval is -20, not a positive number of milliseconds";
  const std::string log = server_->Log();
  EXPECT_THAT(log, testing::HasSubstr("[WARN] " + state + ": every teleoperation stream is refused"));
  EXPECT_THAT(log, testing::HasSubstr("[WARN] " + joints + ": every teleoperation stream is refused"));
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("SessionHeartbeatInterval")));

  const std::string want = "teleoperation stream refused: " + state + "; " + joints;
  for (int i = 0; i < 2; ++i) {
    auto call = stream->NewCall("/arm_control.ArmControlStreamServer/ArmTeleStream");
    ASSERT_TRUE(call.ok()) << call.error().message();
    const std::optional<core::Status> refused = (*call)->WaitStatus(20s);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code(), core::Code::kFailedPrecondition);
    EXPECT_EQ(refused->message(), want);
  }
  EXPECT_FALSE(stream->WaitEnded(100ms));  // a refusal sends no stop signal
  ExpectServing(*stream, "/arm_control.ArmControlStreamServer/GetVersion", "20250506212000");
  EXPECT_EQ(CountOf(server_->Log(), "[ERROR] " + want), 2);
}

// Without a tunnel endpoint the robot never comes online; the dial's warning says so and where the
// endpoint is configured.
TEST_F(Online, NoTunnelEndpointIsWarnedOfWithWhereItIsConfigured) {
  testsupport::ServerSpec spec;
  spec.peer_target = "";
  server_ = std::make_unique<testsupport::ServerProcess>(spec);
  const std::string where = "s: no endpoint is configured (Tunnel.Addr.Url of the environment file " +
                            server_->dir() + "/envs.yaml is empty) ";
  // The warning lines of each tunnel, once both have warned.
  auto warnings = [](const std::string& log, const std::string& tunnel) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
      std::size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      if (line.find("[WARN] " + tunnel + " not connected") != std::string::npos) lines.push_back(line);
      start = end + 1;
    }
    return lines;
  };
  const auto limit = std::chrono::steady_clock::now() + 60s;
  std::string log = server_->Log();
  while (std::chrono::steady_clock::now() < limit &&
         (warnings(log, "session tunnel").empty() || warnings(log, "stream tunnel").empty())) {
    std::this_thread::sleep_for(100ms);
    log = server_->Log();
  }
  for (const std::string tunnel : {"session tunnel", "stream tunnel"}) {
    const std::vector<std::string> lines = warnings(log, tunnel);
    ASSERT_FALSE(lines.empty()) << tunnel << "\n" << log;
    for (const std::string& line : lines) {
      EXPECT_THAT(line, testing::HasSubstr("[WARN] " + tunnel + " not connected after "));
      EXPECT_THAT(line, testing::HasSubstr(where));
    }
  }
}

// Every field of a served file carries its JSON name, nested messages included.
void ExpectJsonNames(const google::protobuf::DescriptorProto& message, const std::string& file) {
  for (const auto& field : message.field()) {
    EXPECT_TRUE(field.has_json_name()) << file << " " << message.name() << "." << field.name();
  }
  for (const auto& nested : message.nested_type()) ExpectJsonNames(nested, file);
}

TEST_F(Online, ReflectionListsOnlyThatTunnelsServicesAndServesEveryFile) {
  ASSERT_NO_FATAL_FAILURE(StartOnline());

  namespace v1 = grpc::reflection::v1;
  struct Lookup {
    bool by_file;                    // else by symbol
    const char* name;                // file path or symbol
    std::vector<std::string> files;  // the file itself first, then files that must come with it
  };
  struct Case {
    const char* tunnel_service;
    const char* version;
    std::vector<Lookup> lookups;
  };
  const Case cases[] = {
      {kSessionService,
       "20250707092000",
       {{false, "utils.service_version", {"utils/service_version.proto"}},
        // Enumerations only, and nothing in the process refers to them: only the registration keeps
        // the file in the link.
        {true, "robot/execute_engine.proto", {"robot/execute_engine.proto"}},
        {false, "common_pack.BottomCenterRetCode", {"robot/bottom_interact_center.proto"}}}},
      {kStreamService,
       "20250506212000",
       {{false, "arm_control.ArmTele", {"cloud/arm_control.proto"}},
        {false,
         "varnel_base_station_cloud.BaseStationInfoReportState.WorkState.AbnormalTask",
         {"robot/base_station_cloud.proto", "robot/base_station_common.proto"}},
        {true, "robot/map_transmission.proto", {"robot/map_transmission.proto", "robot/pose.proto"}}}},
  };
  for (const auto& c : cases) {
    auto tunnel = peer_->WaitForTunnel(c.tunnel_service, 30s);
    ASSERT_NE(tunnel, nullptr);
    auto call = tunnel->NewCall("/grpc.reflection.v1.ServerReflection/ServerReflectionInfo");
    ASSERT_TRUE(call.ok()) << call.error().message();
    v1::ServerReflectionRequest list;
    list.set_list_services("*");
    ASSERT_TRUE((*call)->SendMsg(list).ok());
    auto listed = (*call)->RecvMsg<v1::ServerReflectionResponse>(10s);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    std::vector<std::string> names;
    for (const auto& svc : listed->list_services_response().service()) names.push_back(svc.name());
    std::vector<std::string> expected = {"grpc.reflection.v1.ServerReflection", c.tunnel_service};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    for (const auto& lookup : c.lookups) {
      auto answer = servertest::AskForFile(**call, lookup.by_file, lookup.name);
      ASSERT_TRUE(answer.ok()) << answer.error().message();
      ASSERT_FALSE(answer->has_error_response())
          << lookup.name << ": " << answer->error_response().error_message();
      std::vector<google::protobuf::FileDescriptorProto> protos;
      ASSERT_NO_FATAL_FAILURE(servertest::ParseFiles(answer->file_descriptor_response(), &protos));
      std::vector<std::string> files;
      for (const auto& proto : protos) {
        files.push_back(proto.name());
        for (const auto& message : proto.message_type()) ExpectJsonNames(message, proto.name());
      }
      ASSERT_FALSE(files.empty()) << lookup.name;
      EXPECT_EQ(files.front(), lookup.files.front()) << lookup.name;
      for (const auto& file : lookup.files) EXPECT_THAT(files, testing::Contains(file)) << lookup.name;
    }
    EXPECT_TRUE((*call)->HalfClose().ok());

    // The tunnel goes on serving its own service.
    ExpectServing(*tunnel, std::string("/") + c.tunnel_service + "/GetVersion", c.version);
  }
  EXPECT_TRUE(server_->Running());
}

// A record file imports the collection-operator toolkit under a path where nothing is registered.
// Reflection serves it as compiled, refuses that path cleanly, and the tunnel goes on serving.
TEST_F(Online, ReflectionServesRecordFilesAndKeepsServing) {
  ASSERT_NO_FATAL_FAILURE(StartOnline());
  auto tunnel = peer_->WaitForTunnel(kStreamService, 30s);
  ASSERT_NE(tunnel, nullptr);

  const std::string atlas = "atlas/query/v1/collection_operators.proto";
  auto call = tunnel->NewCall("/grpc.reflection.v1.ServerReflection/ServerReflectionInfo");
  ASSERT_TRUE(call.ok()) << call.error().message();
  auto ask_file = [&](const std::string& name) { return servertest::AskForFile(**call, true, name); };

  auto report = ask_file("cloud/operate_task_report.proto");
  ASSERT_TRUE(report.ok()) << report.error().message();
  ASSERT_GE(report->file_descriptor_response().file_descriptor_proto_size(), 1);
  std::vector<google::protobuf::FileDescriptorProto> files;
  ASSERT_NO_FATAL_FAILURE(servertest::ParseFiles(report->file_descriptor_response(), &files));
  const google::protobuf::FileDescriptorProto& proto = files.front();
  EXPECT_EQ(proto.name(), "cloud/operate_task_report.proto");
  EXPECT_NE(std::find(proto.dependency().begin(), proto.dependency().end(), atlas), proto.dependency().end());
  const google::protobuf::FieldDescriptorProto* trace_id = nullptr;
  for (const auto& m : proto.message_type()) {
    if (m.name() == "ReadSubTaskTraceByIdReq") trace_id = &m.field(0);
  }
  ASSERT_NE(trace_id, nullptr);
  EXPECT_EQ(trace_id->name(), "id");
  EXPECT_EQ(trace_id->type(), google::protobuf::FieldDescriptorProto::TYPE_INT64);
  EXPECT_EQ(trace_id->json_name(), "id");
  // Its dependencies come along, but not the path that names no registered file.
  for (std::size_t i = 1; i < files.size(); ++i) EXPECT_NE(files[i].name(), atlas);

  auto missing = ask_file(atlas);
  ASSERT_TRUE(missing.ok()) << missing.error().message();
  ASSERT_TRUE(missing->has_error_response());
  EXPECT_EQ(missing->error_response().error_code(), 5);

  auto toolkit = ask_file("query/collection_operators.proto");
  ASSERT_TRUE(toolkit.ok()) << toolkit.error().message();
  ASSERT_GE(toolkit->file_descriptor_response().file_descriptor_proto_size(), 1);
  EXPECT_TRUE((*call)->HalfClose().ok());

  ExpectServing(*tunnel, "/arm_control.ArmControlStreamServer/GetVersion", "20250506212000");
  EXPECT_TRUE(server_->Running());
}

TEST_F(Online, ThePeerRestartingIsSurvived) {
  ASSERT_NO_FATAL_FAILURE(StartOnline());
  const std::string target = peer_->target();
  ASSERT_NE(peer_->WaitForTunnel(kStreamService, 30s), nullptr);
  peer_->Shutdown();
  peer_.reset();

  cloudpeer::PeerOptions opts = PeerOptions();
  opts.listen_address = target;
  auto second = cloudpeer::CloudPeer::Start(opts);
  ASSERT_TRUE(second.ok()) << second.error().message();
  auto session = (*second)->WaitForTunnel(kSessionService, 60s);
  auto stream = (*second)->WaitForTunnel(kStreamService, 60s);
  ASSERT_NE(session, nullptr);
  ASSERT_NE(stream, nullptr);
  auto version = stream->UnaryMsg<utils::ServiceVersion>("/arm_control.ArmControlStreamServer/GetVersion",
                                                         google::protobuf::Empty());
  ASSERT_TRUE(version.ok()) << version.error().message();
}

TEST_F(Online, AnUnreadableCaBundleBacksOffInsteadOfSpinning) {
  testsupport::ServerSpec spec;
  spec.peer_target = "127.0.0.1:1";
  spec.ca_file = "/nonexistent/ca.crt";
  testsupport::ServerProcess server(spec);
  auto count = [&](const std::string& what) {
    const std::string log = server.Log();
    std::size_t n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // The window opens at the first failure of both loops, however long a loaded machine takes to
  // start the server.
  for (int i = 0; i < 600 && (count("[ERROR] TunnelServer error: ") == 0 ||
                              count("[ERROR] TunnelStreamServer error: ") == 0);
       ++i) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(count("[ERROR] TunnelServer error: "), 1u) << server.Log();
  ASSERT_GE(count("[ERROR] TunnelStreamServer error: "), 1u) << server.Log();
  std::this_thread::sleep_for(3500ms);
  // Attempts at 0, 1 and 3 seconds (1 s doubling): a few records, not thousands.
  EXPECT_LE(count("[ERROR] TunnelServer error: "), 4u) << server.Log();
  EXPECT_LE(count("[ERROR] TunnelStreamServer error: "), 4u) << server.Log();
}

// A robot that cannot reach the cloud says so for each tunnel once its dial has waited a few
// seconds, instead of looking like an idle one.
TEST_F(Online, AnUnreachableEndpointGetsAWarningOfEachTunnel) {
  testsupport::ServerSpec spec;
  spec.peer_target = "127.0.0.1:1";
  testsupport::ServerProcess server(spec);
  const std::regex session(R"(\[WARN\] session tunnel not connected to 127\.0\.0\.1:1 after [0-9]+s )"
                           R"(\(TRANSIENT_FAILURE\): .*Connection refused)");
  const std::regex stream(R"(\[WARN\] stream tunnel not connected to 127\.0\.0\.1:1 after [0-9]+s )"
                          R"(\(TRANSIENT_FAILURE\): .*Connection refused)");
  auto both = [&] {
    const std::string log = server.Log();
    return std::regex_search(log, session) && std::regex_search(log, stream);
  };
  for (int i = 0; i < 600 && !both(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(both()) << server.Log();
  EXPECT_TRUE(server.Running());
}

// A tunnel endpoint that refuses the tunnel after its response headers, as a gRPC server does, is
// dialled again with back-off like one that cannot be reached, not a dozen times a second.
TEST_F(Online, ATunnelRefusedAfterItsHeadersIsRedialledWithBackOff) {
  cloudpeer::PeerOptions opts = PeerOptions();
  opts.refuse_tunnels = core::Error::Status(core::Code::kUnavailable, "no tunnels here");
  ASSERT_NO_FATAL_FAILURE(StartOnline(opts));
  for (int i = 0; i < 300 && peer_->tunnels().empty(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(peer_->tunnels().empty()) << server_->Log();
  std::this_thread::sleep_for(6s);
  const std::size_t dials = peer_->tunnels().size();
  // Per loop, attempts at 0, 1 and 3 seconds from its first one (1 s doubling; the next at 7): at
  // most six in all, fewer on a slow start; a loop without back-off makes dozens.
  EXPECT_GE(dials, 2u) << server_->Log();
  EXPECT_LE(dials, 10u) << server_->Log();
  const std::string log = server_->Log();
  EXPECT_NE(log.find("[ERROR] TunnelServer error:  no tunnels here"), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR] TunnelStreamServer error:  no tunnels here"), std::string::npos) << log;
}

}  // namespace
