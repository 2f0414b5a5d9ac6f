// The real executable serves the cloud service catalogue through reflection on a tunnel: each file
// comes with every file it depends on, so that a client builds it from the answers alone, with the
// JSON names of its fields; and the tunnel goes on serving afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "grpc/reflection/v1/reflection.pb.h"
#include "peer.h"
#include "server_fixture.h"
#include "server_process.h"

namespace {

using namespace std::chrono_literals;
namespace v1 = grpc::reflection::v1;
using google::protobuf::FileDescriptorProto;

// The files received on one reflection stream, and a pool built from them alone.
class ReceivedFiles {
 public:
  void Add(const v1::FileDescriptorResponse& response) {
    std::vector<FileDescriptorProto> files;
    servertest::ParseFiles(response, &files);
    for (auto& proto : files) protos_[proto.name()] = std::move(proto);
  }
  // Builds `name` after its dependencies; nullptr when a file is missing or does not build.
  const google::protobuf::FileDescriptor* Build(const std::string& name) {
    if (const auto* built = pool_.FindFileByName(name)) return built;
    auto it = protos_.find(name);
    if (it == protos_.end()) return nullptr;
    for (const auto& dep : it->second.dependency()) {
      if (Build(dep) == nullptr) return nullptr;
    }
    return pool_.BuildFile(it->second);
  }
  const FileDescriptorProto* Proto(const std::string& name) const {
    auto it = protos_.find(name);
    return it == protos_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, FileDescriptorProto> protos_;
  google::protobuf::DescriptorPool pool_;
};

class CloudCatalogueReflection : public servertest::OnlineTest {};

TEST_F(CloudCatalogueReflection, FilesComeWithTheirDependenciesAndTheTunnelKeepsServing) {
  ASSERT_NO_FATAL_FAILURE(StartOnline());

  auto tunnel = peer_->WaitForTunnel(testsupport::kStreamService, 30s);
  ASSERT_NE(tunnel, nullptr);
  auto call = tunnel->NewCall("/grpc.reflection.v1.ServerReflection/ServerReflectionInfo");
  ASSERT_TRUE(call.ok()) << call.error().message();

  struct Case {
    const char* by_file;    // ask by file name ...
    const char* by_symbol;  // ... or by a symbol in it
    const char* file;
    const char* sample;  // a symbol the built file holds
  };
  const Case cases[] = {
      {"cloud/robot_api_server.proto", nullptr, "cloud/robot_api_server.proto",
       "robot_api_server.RobotApiServer.GetTrashList"},
      {nullptr, "robot_api_server.VarnelCanalServer", "cloud/varnel-canal.proto",
       "robot_api_server.WatchACK"},
      {nullptr, "coverageplanning.Coverage.getRoomExploration", "cloud/coverageplanninng.proto",
       "coverageplanning.CovPathRequest"},
      {nullptr, "permission_service.PermissionService", "cloud/permission.proto", "google.rpc.Status"},
      {"cloud/rosproxy.proto", nullptr, "cloud/rosproxy.proto",
       "rosproxy.RobotProxy.CompartmentMappingisCompelete"},
      {nullptr, "img_handle.pgm_process_request", "cloud/pgm_process.proto", "robot_api_server.LiftPoint"},
      {nullptr, "robot_upload_data.RobotUploadDataService", "cloud/robot_upload_data.proto",
       "meta_backend.S3Token"},
      {"cloud/ota_server.proto", nullptr, "cloud/ota_server.proto", "ota_server.OtaServer"},
  };
  ReceivedFiles received;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto response = c.by_file != nullptr ? servertest::AskForFile(**call, true, c.by_file)
                                         : servertest::AskForFile(**call, false, c.by_symbol);
    ASSERT_TRUE(response.ok()) << response.error().message();
    ASSERT_TRUE(response->has_file_descriptor_response()) << response->ShortDebugString();
    const auto& files = response->file_descriptor_response();
    ASSERT_GE(files.file_descriptor_proto_size(), 1);
    FileDescriptorProto first;
    ASSERT_TRUE(first.ParseFromString(files.file_descriptor_proto(0)));
    EXPECT_EQ(first.name(), c.file);  // the file asked for comes first
    received.Add(files);

    // Everything it needs has come on this stream, so a client builds it from the answers alone.
    const auto* built = received.Build(c.file);
    ASSERT_NE(built, nullptr);
    EXPECT_NE(built->pool()->FindFileContainingSymbol(c.sample), nullptr) << c.sample;
  }

  // The files keep the compiler's JSON names, the options that the schema gives and no others.
  const auto* api = received.Build("cloud/robot_api_server.proto");
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->pool()->FindFieldByName("robot_api_server.MapMetaData.PGM_location")->json_name(),
            "PGMLocation");
  EXPECT_EQ(api->pool()->FindFieldByName("robot_api_server.Polygon.HAIC_level")->json_name(), "HAICLevel");
  const auto* api_proto = received.Proto("cloud/robot_api_server.proto");
  ASSERT_NE(api_proto, nullptr);
  const auto& service = api_proto->service(0);
  EXPECT_EQ(service.method(11).name(), "GetRobotList");
  EXPECT_TRUE(service.method(11).has_options());  // its HTTP rule
  EXPECT_FALSE(service.method(0).has_options());
  const auto* rosproxy = received.Proto("cloud/rosproxy.proto");
  ASSERT_NE(rosproxy, nullptr);
  EXPECT_FALSE(rosproxy->service(0).method(0).has_options());  // GetVersion
  EXPECT_TRUE(rosproxy->service(0).method(1).has_options());   // an empty option block
  EXPECT_EQ(rosproxy->service(0).method(1).options().ByteSizeLong(), 0u);
  const auto* ota = received.Proto("cloud/ota_server.proto");
  ASSERT_NE(ota, nullptr);
  EXPECT_EQ(ota->dependency_size(), 0);

  // The same stream still answers, and so does the tunnel's service.
  v1::ServerReflectionRequest list;
  list.set_list_services("*");
  ASSERT_TRUE((*call)->SendMsg(list).ok());
  auto listed = (*call)->RecvMsg<v1::ServerReflectionResponse>(10s);
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  EXPECT_EQ(listed->list_services_response().service_size(), 2);
  auto missing = servertest::AskForFile(**call, true, "cloud/operate_nothing.proto");
  ASSERT_TRUE(missing.ok()) << missing.error().message();
  EXPECT_TRUE(missing->has_error_response());
  ASSERT_TRUE((*call)->HalfClose().ok());
  auto status = (*call)->WaitStatus(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->ok()) << status->message();

  ExpectServing(*tunnel, "/arm_control.ArmControlStreamServer/GetVersion", "20250506212000");
  EXPECT_TRUE(server_->Running());
}

}  // namespace
