#include "server/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rosidl/registry.h"
#include "varnel_census.h"

namespace server {
namespace {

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
  using rosidl_census::KeysOf;
  using testing::UnorderedElementsAreArray;
  const auto keys = rosidl_census::PackageKeys();
  EXPECT_THAT(KeysOf(types::MessageTypeRegistry().Keys(), "varnel_protocol"),
              UnorderedElementsAreArray(keys.messages));
  EXPECT_THAT(KeysOf(types::ServiceTypeRegistry().Keys(), "varnel_protocol"),
              UnorderedElementsAreArray(keys.services));
  EXPECT_THAT(KeysOf(types::ActionTypeRegistry().Keys(), "varnel_protocol"),
              UnorderedElementsAreArray(keys.actions));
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
