/*
 * Drives a gRPC server reflection session through its Handle method and checks the descriptors it
 * sends. Each test gets a fresh fixture. Its SetUp registers every schema first, and its session_
 * is built over the generated descriptor pool, the service names to advertise, and
 * schemas::CompiledFile, without which the record files are refused (see the last test). The
 * session keeps state across requests: a file's dependencies go out only the first time on a
 * stream, so the order of requests within a test matters. Unknown names come back as an error
 * response with gRPC code 5 inside a successful Handle result, while an empty request makes Handle
 * itself fail.
 */
#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reflection/reflection.h"
#include "schemas/schemas.h"

namespace {

using reflection::v1::ServerReflectionRequest;
using reflection::v1::ServerReflectionResponse;
using testing::ElementsAre;

class ReflectionTest : public testing::Test {
 protected:
  // RegisterAll must report an empty result, so registration has finished before any request
  // reaches the session.
  void SetUp() override { ASSERT_THAT(schemas::RegisterAll(), testing::IsEmpty()); }

  // A failed Handle is recorded as a test failure. An empty response is then returned, so the
  // caller's checks run against default fields instead of reading an error as a response.
  ServerReflectionResponse Ask(const ServerReflectionRequest& req) {
    auto resp = session_.Handle(req);
    EXPECT_TRUE(resp.ok());
    return resp.ok() ? *resp : ServerReflectionResponse();
  }
  ServerReflectionResponse ByFile(const std::string& name) {
    ServerReflectionRequest req;
    req.set_file_by_filename(name);
    return Ask(req);
  }
  ServerReflectionResponse BySymbol(const std::string& name) {
    ServerReflectionRequest req;
    req.set_file_containing_symbol(name);
    return Ask(req);
  }
  // Decodes each serialized FileDescriptorProto in the response and keeps its name, in the order
  // the session sent them. A proto that does not parse adds a failure and an empty name.
  static std::vector<std::string> FileNames(const ServerReflectionResponse& resp) {
    std::vector<std::string> names;
    for (const auto& bytes : resp.file_descriptor_response().file_descriptor_proto()) {
      google::protobuf::FileDescriptorProto proto;
      EXPECT_TRUE(proto.ParseFromString(bytes));
      names.push_back(proto.name());
    }
    return names;
  }

  // Used by every helper above. As a fixture member, its per-stream record of files already sent
  // starts empty in each test.
  reflection::ReflectionSession session_{google::protobuf::DescriptorPool::generated_pool(),
                                         {"arm_control.ArmControlStreamServer", "grpc.reflection.v1.ServerReflection"},
                                         schemas::CompiledFile};
};

TEST_F(ReflectionTest, ListsOnlyItsOwnServicesSorted) {
  // A separate session advertising a different pair of services. It shows that the listing
  // reflects the names passed in, not every service in the pool.
  reflection::ReflectionSession session(google::protobuf::DescriptorPool::generated_pool(),
                                        {"session_manage.ArmControlSessionServerService",
                                         "grpc.reflection.v1.ServerReflection"},
                                        schemas::CompiledFile);
  ServerReflectionRequest req;
  req.set_host("robot");
  req.set_list_services("*");
  auto resp = session.Handle(req);
  ASSERT_TRUE(resp.ok());
  std::vector<std::string> names;
  for (const auto& s : resp->list_services_response().service()) names.push_back(s.name());
  // Names come back sorted rather than in the order given. The host and the whole request are
  // echoed back.
  EXPECT_THAT(names, ElementsAre("grpc.reflection.v1.ServerReflection", "session_manage.ArmControlSessionServerService"));
  EXPECT_EQ(resp->valid_host(), "robot");
  EXPECT_EQ(resp->original_request().list_services(), "*");
}

TEST_F(ReflectionTest, FileComesWithDependenciesEachSentOncePerStream) {
  // The first answer holds the requested file followed by every file it depends on, directly or
  // indirectly.
  EXPECT_THAT(FileNames(ByFile("cloud/session_manage.proto")),
              ElementsAre("cloud/session_manage.proto", "google/protobuf/empty.proto", "utils/uuid.proto",
                          "utils/service_version.proto", "cloud/session_types.proto",
                          "cloud/robot_stream_video.proto", "google/protobuf/descriptor.proto"));
  // Asked again, the file itself comes again but nothing already sent.
  EXPECT_THAT(FileNames(ByFile("cloud/session_manage.proto")), ElementsAre("cloud/session_manage.proto"));
  // Files already sent earlier on this stream are left out, so only timestamp.proto follows
  // arm_control.proto.
  EXPECT_THAT(FileNames(ByFile("cloud/arm_control.proto")),
              ElementsAre("cloud/arm_control.proto", "google/protobuf/timestamp.proto"));
}

TEST_F(ReflectionTest, SymbolsResolveToTheirFiles) {
  struct Case {
    const char* symbol;
    const char* file;
  };
  const Case cases[] = {
      {"utils.service_version", "utils/service_version.proto"},
      {"utils.UUID", "utils/uuid.proto"},
      {"arm_control.ArmControlStreamServer.ArmTeleStream", "cloud/arm_control.proto"},
      {"session_manage.ListSessionResp.SessionStateInfo", "cloud/session_manage.proto"},
      {"robot_common.RobotCmd", "robot/robot_common.proto"},
      {"grpc.reflection.v1.ServerReflection", "grpc/reflection/v1/reflection.proto"},
  };
  // Nested names, such as a method inside a service or a message inside a message, resolve to the
  // file that defines them, and that file is listed first.
  for (const auto& c : cases) {
    auto names = FileNames(BySymbol(c.symbol));
    ASSERT_FALSE(names.empty()) << c.symbol;
    EXPECT_EQ(names.front(), c.file) << c.symbol;
  }
}

TEST_F(ReflectionTest, DescriptorsCarryJsonNamesAndOptions) {
  auto resp = ByFile("cloud/arm_control.proto");
  google::protobuf::FileDescriptorProto proto;
  ASSERT_TRUE(proto.ParseFromString(resp.file_descriptor_response().file_descriptor_proto(0)));
  std::string jog_json, ack_json;
  for (const auto& m : proto.message_type()) {
    for (const auto& f : m.field()) {
      // Every field carries an explicit json_name. jog_move becomes jogMove, and errorMsg, already
      // in camel case, stays as it is.
      EXPECT_TRUE(f.has_json_name()) << m.name() << "." << f.name();
      if (m.name() == "ReqMassage" && f.name() == "jog_move") jog_json = f.json_name();
      if (m.name() == "Ack" && f.name() == "errorMsg") ack_json = f.json_name();
    }
  }
  EXPECT_EQ(jog_json, "jogMove");
  EXPECT_EQ(ack_json, "errorMsg");
  ASSERT_GE(proto.service_size(), 1);
  EXPECT_EQ(proto.service(0).name(), "ArmControlStreamServer");
  // Service options survive serialization for the service that has them and stay absent for the
  // one that has none.
  EXPECT_TRUE(proto.service(0).has_options());
  EXPECT_EQ(proto.service(2).name(), "ArmControlServer");
  EXPECT_FALSE(proto.service(2).has_options());
}

TEST_F(ReflectionTest, ExtensionsByNumberAndByType) {
  ServerReflectionRequest req;
  // Extension 50592 of ServiceOptions lives in service_version.proto, so that file comes first in
  // the answer.
  req.mutable_file_containing_extension()->set_containing_type("google.protobuf.ServiceOptions");
  req.mutable_file_containing_extension()->set_extension_number(50592);
  EXPECT_EQ(FileNames(Ask(req)).front(), "utils/service_version.proto");

  ServerReflectionRequest all;
  all.set_all_extension_numbers_of_type("google.protobuf.ServiceOptions");
  auto resp = Ask(all);
  // The base type name is echoed, and the number list includes 50592.
  EXPECT_EQ(resp.all_extension_numbers_response().base_type_name(), "google.protobuf.ServiceOptions");
  EXPECT_THAT(resp.all_extension_numbers_response().extension_number(), testing::Contains(50592));
}

TEST_F(ReflectionTest, UnknownNamesAreAnsweredWithNotFound) {
  ServerReflectionRequest ext;
  ext.mutable_file_containing_extension()->set_containing_type("google.protobuf.ServiceOptions");
  ext.mutable_file_containing_extension()->set_extension_number(1);
  ServerReflectionRequest type;
  type.set_all_extension_numbers_of_type("no.Such");
  // All four unknowns give code 5 (NOT_FOUND) with a non-empty message. Ask also checks that
  // Handle itself succeeded, so the stream survives them.
  for (const auto& resp : {ByFile("no/such.proto"), BySymbol("no.Such"), Ask(ext), Ask(type)}) {
    ASSERT_TRUE(resp.has_error_response());
    EXPECT_EQ(resp.error_response().error_code(), 5);
    EXPECT_FALSE(resp.error_response().error_message().empty());
  }
}

TEST_F(ReflectionTest, EmptyRequestEndsTheStream) {
  // A request with no question set gets no answer: Handle fails with kInvalidArgument.
  auto resp = session_.Handle(ServerReflectionRequest());
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().code(), core::Code::kInvalidArgument);
}

// A record file imports the collection-operator toolkit under a path where nothing is registered:
// it is served as compiled, that import in its list, and the stream goes on serving.
TEST_F(ReflectionTest, RecordFilesKeepTheirUnregisteredImport) {
  // The import path as the record files write it. No file is registered under it.
  const std::string atlas = "atlas/query/v1/collection_operators.proto";
  auto zone = ByFile("cloud/operate_zone.proto");
  // The answer lists the record file and its registered dependencies. The unregistered import is
  // not among the files sent.
  EXPECT_THAT(FileNames(zone),
              ElementsAre("cloud/operate_zone.proto", "utils/uuid.proto", "google/protobuf/empty.proto",
                          "options/gorm.proto", "google/api/annotations.proto", "google/protobuf/timestamp.proto",
                          "google/protobuf/field_mask.proto", "google/protobuf/descriptor.proto",
                          "google/api/http.proto"));
  google::protobuf::FileDescriptorProto proto;
  ASSERT_TRUE(proto.ParseFromString(zone.file_descriptor_response().file_descriptor_proto(0)));
  // The record file's own import list still names that path, fourth, in its compiled order.
  EXPECT_THAT(proto.dependency(),
              ElementsAre("utils/uuid.proto", "google/protobuf/empty.proto", "options/gorm.proto", atlas,
                          "google/api/annotations.proto", "google/protobuf/timestamp.proto",
                          "google/protobuf/field_mask.proto"));
  ASSERT_EQ(proto.service_size(), 1);
  // All 19 methods of its one service are kept.
  EXPECT_EQ(proto.service(0).method_size(), 19);
  std::string mask_json;
  for (const auto& m : proto.message_type()) {
    for (const auto& f : m.field()) {
      EXPECT_TRUE(f.has_json_name()) << m.name() << "." << f.name();
      // gerogeri_gegege must be a FieldMask with json_name gerogeriGegege. order_by must point at
      // infoblox.api.Sorting, a type registered under a path other than the import.
      if (m.name() == "UpdateZoneInfoReq" && f.name() == "gerogeri_gegege") {
        mask_json = f.json_name();
        EXPECT_EQ(f.type_name(), ".google.protobuf.FieldMask");
      }
      if (m.name() == "ListZoneInfoReq" && f.name() == "order_by") {
        EXPECT_EQ(f.type_name(), ".infoblox.api.Sorting");
      }
    }
  }
  EXPECT_EQ(mask_json, "gerogeriGegege");

  // Asked for by the import path, the session answers NOT_FOUND. Asked for by symbol, Sorting
  // resolves to query/collection_operators.proto, its registered path.
  auto missing = ByFile(atlas);
  ASSERT_TRUE(missing.has_error_response());
  EXPECT_EQ(missing.error_response().error_code(), 5);
  EXPECT_THAT(FileNames(BySymbol("infoblox.api.Sorting")),
              ElementsAre("query/collection_operators.proto", "protoc-gen-openapiv2/options/annotations.proto"));
  EXPECT_THAT(FileNames(BySymbol("manage_task_map.OperateMapServer.ReadMapById")),
              ElementsAre("cloud/operate_map.proto"));

  // Every record file, each asked twice on the stream.
  int records = 0;
  // Each catalogue file whose path starts with cloud/operate_ is asked for twice. The second
  // answer must still put the record file first, so repeating a request never drops the file
  // itself. The count of 25 catches record files added to or lost from the catalogue.
  for (const auto& path : schemas::CatalogueFiles()) {
    if (!path.starts_with("cloud/operate_")) continue;
    ++records;
    for (int round = 0; round < 2; ++round) {
      auto resp = ByFile(path);
      ASSERT_GE(resp.file_descriptor_response().file_descriptor_proto_size(), 1) << path;
      google::protobuf::FileDescriptorProto record;
      ASSERT_TRUE(record.ParseFromString(resp.file_descriptor_response().file_descriptor_proto(0)));
      EXPECT_EQ(record.name(), path);
      EXPECT_THAT(record.dependency(), testing::Contains(atlas)) << path;
    }
  }
  EXPECT_EQ(records, 25);
}

TEST_F(ReflectionTest, AFileThatCannotBeDescribedIsRefusedAndTheStreamGoesOn) {
  // This session has no services and no compiled-file source. The record file cannot be described,
  // so it comes back as an error response with code 13 (INTERNAL) while Handle still succeeds. The
  // next plain file is then served normally.
  reflection::ReflectionSession session(google::protobuf::DescriptorPool::generated_pool(), {}, nullptr);
  ServerReflectionRequest zone;
  zone.set_file_by_filename("cloud/operate_zone.proto");
  auto refused = session.Handle(zone);
  ASSERT_TRUE(refused.ok());
  ASSERT_TRUE(refused->has_error_response());
  EXPECT_EQ(refused->error_response().error_code(), 13);

  ServerReflectionRequest arm;
  arm.set_file_by_filename("cloud/arm_control.proto");
  auto served = session.Handle(arm);
  ASSERT_TRUE(served.ok());
  ASSERT_GE(served->file_descriptor_response().file_descriptor_proto_size(), 1);
}

}  // namespace
