// The cloud package's start-up tables: its files in registration order, the enumeration name
// tables, and the route table compiled from the services' HTTP rules.

#include "cloudpkg/cloudpkg.h"

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "google/api/annotations.pb.h"
#include "schemas/schemas.h"

namespace {

using testing::ElementsAre;

class CloudPackage : public testing::Test {
 protected:
  void SetUp() override { ASSERT_THAT(schemas::RegisterAll(), testing::IsEmpty()); }
};

TEST_F(CloudPackage, EnumerationTablesGoBothWaysAsDeclared) {
  const cloudpkg::Tables& tables = cloudpkg::Init();
  const cloudpkg::EnumTable* alert_level = nullptr;
  for (const auto& e : tables.enums) {
    if (e.full_name == "manage_task_map.AlertLevel") alert_level = &e;
  }
  ASSERT_NE(alert_level, nullptr);
  EXPECT_EQ(alert_level->names.at(3), "CUSTOMER");
  EXPECT_EQ(alert_level->numbers.at("DEVELOPMENT"), 1);
  EXPECT_EQ(alert_level->names.size(), 4u);
}

TEST(CloudPackageDeathTest, ARuleThatDoesNotCompileEndsTheProcess) {
  google::protobuf::DescriptorPool pool;
  google::protobuf::FileDescriptorProto file;
  file.set_name("cloud/broken.proto");
  file.set_package("broken");
  file.set_syntax("proto3");
  file.add_message_type()->set_name("M");
  auto* method = file.add_service()->add_method();
  file.mutable_service(0)->set_name("S");
  method->set_name("Get");
  method->set_input_type(".broken.M");
  method->set_output_type(".broken.M");
  method->mutable_options()->MutableExtension(google::api::http)->set_get("/api/v1/{id}");
  ASSERT_NE(pool.BuildFile(file), nullptr);
  EXPECT_EXIT(cloudpkg::BuildTablesOrExit(pool, {"cloud/broken.proto"}), testing::ExitedWithCode(1),
              "Pattern initialization failed: invalid pattern");
}

}  // namespace
