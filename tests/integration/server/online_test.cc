// The real executable brought online against the cloud-side peer over loopback TLS.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "google/protobuf/empty.pb.h"
#include "cloud/session_manage.pb.h"
#include "dds_env.h"
#include "google/protobuf/descriptor.pb.h"
#include "grpc/reflection/v1/reflection.pb.h"
#include "peer.h"
#include "test_certs.h"
#include "utils/service_version.pb.h"

namespace {

using namespace std::chrono_literals;

constexpr char kUuidHex[] = "0123456789abcdef0123456789abcdef";
constexpr char kUuidText[] = "01234567-89ab-cdef-0123-456789abcdef";
constexpr char kSessionService[] = "session_manage.ArmControlSessionServerService";
constexpr char kStreamService[] = "arm_control.ArmControlStreamServer";

// The server as a child process, ended when the test ends (it never ends by itself).
class Server {
 public:
  explicit Server(const std::string& peer_target, const std::string& ca_file = testsupport::Certs().ca_file) {
    dir_ = std::filesystem::temp_directory_path() / ("armctl-online-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const std::string envs = (dir_ / "envs.yaml").string();
    std::ofstream(envs) << "Tunnel:\n  Addr:\n    Url: " << peer_target << "\n    IsSecure: true\n"
                        << "SessionServer:\n  Addr:\n    Url: " << peer_target << "\n    IsSecure: true\n";
    const std::string log = (dir_ / "server.log").string();
    std::vector<std::string> env = {"ARMCTL_ENV_CONFIG=" + envs,
                                    "ARMCTL_CA_FILE=" + ca_file,
                                    std::string("ARMCTL_HARDWARE_LIB=") + ARMCTL_HARDWARE_STANDIN,
                                    std::string("ARMCTL_HARDWARE_UUID=") + kUuidHex, "PATH=/usr/bin:/bin",
                                    // The ROS bridge: loopback DDS on the case's own domain.
                                    "ROS_DOMAIN_ID=" + std::to_string(dds_env::RequireLoopbackDomain()),
                                    std::string("CYCLONEDDS_URI=") + std::getenv("CYCLONEDDS_URI")};
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(ARMCTL_SERVER_BIN), const_cast<char*>("-c"),
                      const_cast<char*>(ARMCTL_EXAMPLE_CONFIG), nullptr};
      execve(ARMCTL_SERVER_BIN, argv, envp.data());
      _exit(127);
    }
  }
  std::string Log() const { return testsupport::ReadFile((dir_ / "server.log").string()); }
  ~Server() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

std::string First(const rpc::Metadata& md, const std::string& key) {
  auto it = md.find(key);
  return it == md.end() || it->second.empty() ? std::string() : it->second.front();
}

utils::UUID Token(char fill) {
  utils::UUID id;
  id.set_uuid(std::string(16, fill));
  return id;
}

TEST(Online, BothTunnelsServeAndASessionStopRedialsTheStreamTunnel) {
  cloudpeer::PeerOptions opts;
  opts.server_cert = testsupport::Certs().server_cert;
  opts.server_key = testsupport::Certs().server_key;
  auto peer = cloudpeer::CloudPeer::Start(opts);
  ASSERT_TRUE(peer.ok()) << peer.error().message();
  Server server((*peer)->target());

  auto session = (*peer)->WaitForTunnel(kSessionService, 30s);
  auto stream = (*peer)->WaitForTunnel(kStreamService, 30s);
  ASSERT_NE(session, nullptr);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(First(session->request_metadata(), "hostname"), kUuidText);
  EXPECT_EQ(First(session->request_metadata(), "services"), R"({"session_manage.ArmControlSessionServerService":"20250707092000"})");
  EXPECT_EQ(First(stream->request_metadata(), "services"), R"({"arm_control.ArmControlStreamServer":"20250506212000"})");

  auto version = stream->UnaryMsg<utils::ServiceVersion>("/arm_control.ArmControlStreamServer/GetVersion",
                                                         google::protobuf::Empty());
  ASSERT_TRUE(version.ok()) << version.error().message();
  EXPECT_EQ(version->version(), "20250506212000");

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
  auto again = (*peer)->WaitForTunnel(kStreamService, 30s);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, stream);
  EXPECT_FALSE(session->WaitEnded(100ms));  // the session tunnel stays
}

TEST(Online, ReflectionListsOnlyThatTunnelsServicesAndServesEveryFile) {
  cloudpeer::PeerOptions opts;
  opts.server_cert = testsupport::Certs().server_cert;
  opts.server_key = testsupport::Certs().server_key;
  auto peer = cloudpeer::CloudPeer::Start(opts);
  ASSERT_TRUE(peer.ok()) << peer.error().message();
  Server server((*peer)->target());

  namespace v1 = grpc::reflection::v1;
  struct Case {
    const char* tunnel_service;
    const char* symbol;
    const char* file;
  };
  const Case cases[] = {
      {kSessionService, "utils.service_version", "utils/service_version.proto"},
      {kStreamService, "arm_control.ArmTele", "cloud/arm_control.proto"},
  };
  for (const auto& c : cases) {
    auto tunnel = (*peer)->WaitForTunnel(c.tunnel_service, 30s);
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

    v1::ServerReflectionRequest by_symbol;
    by_symbol.set_file_containing_symbol(c.symbol);
    ASSERT_TRUE((*call)->SendMsg(by_symbol).ok());
    auto file = (*call)->RecvMsg<v1::ServerReflectionResponse>(10s);
    ASSERT_TRUE(file.ok()) << file.error().message();
    ASSERT_GE(file->file_descriptor_response().file_descriptor_proto_size(), 1);
    google::protobuf::FileDescriptorProto proto;
    ASSERT_TRUE(proto.ParseFromString(file->file_descriptor_response().file_descriptor_proto(0)));
    EXPECT_EQ(proto.name(), c.file);
    EXPECT_TRUE((*call)->HalfClose().ok());
  }
}

TEST(Online, ThePeerRestartingIsSurvived) {
  cloudpeer::PeerOptions opts;
  opts.server_cert = testsupport::Certs().server_cert;
  opts.server_key = testsupport::Certs().server_key;
  auto first = cloudpeer::CloudPeer::Start(opts);
  ASSERT_TRUE(first.ok()) << first.error().message();
  const std::string target = (*first)->target();
  Server server(target);
  ASSERT_NE((*first)->WaitForTunnel(kStreamService, 30s), nullptr);
  (*first)->Shutdown();
  first->reset();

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

TEST(Online, AnUnreadableCaBundleBacksOffInsteadOfSpinning) {
  Server server("127.0.0.1:1", "/nonexistent/ca.crt");
  std::this_thread::sleep_for(3500ms);
  const std::string log = server.Log();
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // Attempts at 0, 1 and 3 seconds (1 s doubling): a few records, not thousands; a slow start
  // may see fewer.
  EXPECT_GE(count("[ERROR] TunnelServer error: "), 1u) << log;
  EXPECT_LE(count("[ERROR] TunnelServer error: "), 4u) << log;
  EXPECT_GE(count("[ERROR] TunnelStreamServer error: "), 1u) << log;
  EXPECT_LE(count("[ERROR] TunnelStreamServer error: "), 4u) << log;
}

}  // namespace
