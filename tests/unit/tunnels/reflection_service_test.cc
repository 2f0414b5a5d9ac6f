// Server reflection served over a tunnel: only that tunnel's services, every file by name and symbol.

#include "tunnels/reflection_service.h"

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings/arm_control_service.h"
#include "bindings/session_manage_service.h"
#include "grpc/reflection/v1/reflection.pb.h"
#include "schemas/schemas.h"
#include "tunnel_harness.h"

namespace {

using namespace tunnel_test;
using grpc::reflection::v1::ServerReflectionRequest;
using grpc::reflection::v1::ServerReflectionResponse;
using testing::ElementsAre;

// Full method path of the reflection stream, as a NewStream frame carries it.
constexpr char kInfo[] = "/grpc.reflection.v1.ServerReflection/ServerReflectionInfo";

// Sends the requests on one reflection stream and collects the answers until the stream closes.
std::vector<ServerReflectionResponse> Ask(Harness& h, std::int64_t id,
                                          const std::vector<ServerReflectionRequest>& requests) {
  // Every request is sent and the stream half-closed before reading, so the answers come back in
  // request order.
  h.Send(NewStream(id, kInfo));
  for (const auto& r : requests) h.Send(Message(id, r));
  h.Send(HalfClose(id));
  std::vector<ServerReflectionResponse> out;
  for (;;) {
    auto f = h.Next(id);
    if (!f.has_value()) {
      ADD_FAILURE() << "no close";
      return out;
    }
    // The stream must close without a status; a status message is printed on failure.
    if (f->has_close_stream()) {
      EXPECT_FALSE(f->close_stream().has_status()) << f->close_stream().status().message();
      return out;
    }
    // Frames other than messages, such as headers and window updates, are skipped.
    if (!f->has_response_message()) continue;
    ServerReflectionResponse resp;
    EXPECT_TRUE(resp.ParseFromString(f->response_message().data()));
    out.push_back(resp);
  }
}

// Each entry is a serialized FileDescriptorProto; the requested file comes first and what it
// imports follows.
std::vector<std::string> FileNames(const ServerReflectionResponse& resp) {
  std::vector<std::string> names;
  for (const auto& bytes : resp.file_descriptor_response().file_descriptor_proto()) {
    google::protobuf::FileDescriptorProto proto;
    EXPECT_TRUE(proto.ParseFromString(bytes));
    names.push_back(proto.name());
  }
  return names;
}

// Without the test service, only the services a test registers plus reflection appear in a
// listing.
Harness::Options NoTestService() {
  Harness::Options opts;
  opts.register_test_service = false;
  return opts;
}

class ReflectionOverTunnel : public testing::Test {
 protected:
  // Registers the schemas so reflection can find the descriptors by file name and symbol.
  void SetUp() override { ASSERT_THAT(schemas::RegisterAll(), testing::IsEmpty()); }
};

// Each case uses a fresh Harness, so one server's services never show up in the other's listing.
TEST_F(ReflectionOverTunnel, ListsOnlyTheServicesOfItsOwnServer) {
  struct Case {
    bool session;
    std::vector<std::string> listed;
  };
  for (const Case& c :
       {Case{true, {"grpc.reflection.v1.ServerReflection", "session_manage.ArmControlSessionServerService"}},
        Case{false, {"arm_control.ArmControlStreamServer", "grpc.reflection.v1.ServerReflection"}}}) {
    Harness h(NoTestService());
    if (c.session) {
      cloud::RegisterArmControlSessionServerServiceServer(
          h.server(), std::make_shared<cloud::UnimplementedArmControlSessionServerServiceServer>());
    } else {
      cloud::RegisterArmControlStreamServerServer(
          h.server(), std::make_shared<cloud::UnimplementedArmControlStreamServerServer>());
    }
    tunnels::RegisterReflection(h.server());
    h.Start();
    ServerReflectionRequest list;
    list.set_list_services("*");
    auto answers = Ask(h, 1, {list});
    ASSERT_EQ(answers.size(), 1u);
    std::vector<std::string> names;
    for (const auto& s : answers[0].list_services_response().service()) names.push_back(s.name());
    // The expected names are in name order, the reflection service included.
    EXPECT_EQ(names, c.listed);
  }
}

TEST_F(ReflectionOverTunnel, FilesByNameAndSymbolWithDependenciesAndJsonNames) {
  Harness h(NoTestService());
  cloud::RegisterArmControlStreamServerServer(
      h.server(), std::make_shared<cloud::UnimplementedArmControlStreamServerServer>());
  tunnels::RegisterReflection(h.server());
  h.Start();
  ServerReflectionRequest by_file, by_symbol, missing;
  by_file.set_file_by_filename("cloud/session_manage.proto");
  by_symbol.set_file_containing_symbol("arm_control.ArmControlStreamServer.ArmTeleStream");
  missing.set_file_containing_symbol("no.such.Symbol");
  // All three requests share stream 3; the missing symbol must produce an error answer, not end
  // the stream.
  auto answers = Ask(h, 3, {by_file, by_symbol, missing});
  ASSERT_EQ(answers.size(), 3u);

  // A file from another tunnel's service is reachable all the same, with what it imports.
  const std::vector<std::string> session_files = FileNames(answers[0]);
  ASSERT_FALSE(session_files.empty());
  EXPECT_EQ(session_files[0], "cloud/session_manage.proto");
  EXPECT_THAT(session_files, testing::Contains("utils/uuid.proto"));
  google::protobuf::FileDescriptorProto first;
  ASSERT_TRUE(first.ParseFromString(answers[0].file_descriptor_response().file_descriptor_proto(0)));
  bool json_names = false;
  for (const auto& m : first.message_type()) {
    // At least one field of the first file's top-level messages must carry a json_name.
    for (const auto& f : m.field()) json_names = json_names || f.has_json_name();
  }
  EXPECT_TRUE(json_names);

  const std::vector<std::string> arm_files = FileNames(answers[1]);
  ASSERT_FALSE(arm_files.empty());
  EXPECT_EQ(arm_files[0], "cloud/arm_control.proto");
  // 5 is the gRPC NOT_FOUND code.
  EXPECT_EQ(answers[2].error_response().error_code(), 5);
}

}  // namespace
