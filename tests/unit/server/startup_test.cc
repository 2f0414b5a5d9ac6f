#include "server/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "rosidl/registry.h"
#include "varnel_census.h"

namespace server {
namespace {

// Process initialisation itself enters the whole interface package, not only the function that
// does it. First in the file: the registries are process-wide, and a test that registers before it
// in the same process would hide a start-up that registers nothing.
TEST(Initialise, RegistersEveryInterfaceOfTheArmPackage) {
  using rosidl_census::KeysOf;
  ASSERT_TRUE(KeysOf(types::MessageTypeRegistry().Keys(), "varnel_protocol").empty());
  ASSERT_EQ(setenv("ARMCTL_ENV_CONFIG", ARMCTL_SOURCE_DIR "/conf/envs-config.example.yaml", 1), 0);
  std::string program = "arm_control_server", flag = "-c",
              path = ARMCTL_SOURCE_DIR "/conf/config.example.yaml";
  char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
  EXPECT_EQ(Initialise(3, argv), path);

  rosidl_census::ExpectRegistriesHoldThePackage();
}

TEST(LevelForRunMode, OnlyDebugInAnyLetterCase) {
  for (const std::string mode : {"debug", "DEBUG", "Debug", "dEbUg"}) {
    EXPECT_EQ(LevelForRunMode(mode), logging::Level::kDebug) << mode;
  }
  for (const std::string mode : {"", "debug ", " debug", "debugx", "debu", "release", "info", "trace"}) {
    EXPECT_EQ(LevelForRunMode(mode), logging::Level::kInfo) << mode;
  }
}

// The start-up's registration enters the robot's whole interface package, key for key, and the
// public interfaces that its interfaces nest or the bridge uses.
TEST(RegisterRosBindings, EveryInterfaceOfTheArmPackage) {
  RegisterRosBindings();
  rosidl_census::ExpectRegistriesHoldThePackage();
  for (const char* key : {"nav_msgs/msg/Path", "std_msgs/msg/Float64MultiArray", "std_msgs/msg/Empty",
                          "geometry_msgs/msg/PoseWithCovarianceStamped", "builtin_interfaces/msg/Duration",
                          "sensor_msgs/msg/PointCloud2", "action_msgs/msg/GoalStatusArray",
                          "rmw_dds_common/msg/ParticipantEntitiesInfo"}) {
    EXPECT_NE(types::MessageTypeRegistry().Find(key), nullptr) << key;
  }
  for (const char* key : {"action_msgs/srv/CancelGoal", "std_srvs/srv/SetBool"}) {
    EXPECT_NE(types::ServiceTypeRegistry().Find(key), nullptr) << key;
  }
}

}  // namespace
}  // namespace server
