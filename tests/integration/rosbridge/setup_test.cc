// The process's bridge: set up once under the executable's name, and a domain that DDS cannot use
// ends the process with the node's panic record.

#include <cstdlib>

#include "bridge_fixture.h"
#include "unique/unique.h"

namespace {

TEST(SetupRos, SetsTheBridgeUpOnceWithNodesNamedAfterTheExecutable) {
  ASSERT_NO_FATAL_FAILURE((void)dds_env::RequireLoopbackDomain());
  EXPECT_EQ(ros::RosInstance(), nullptr);
  ros::SetupRos();
  const std::shared_ptr<ros::Ros> bridge = ros::RosInstance();
  ASSERT_NE(bridge, nullptr);
  const std::string name = unique::GetBinName();
  EXPECT_EQ(bridge->service_node()->fully_qualified_name(), "/" + name);
  EXPECT_EQ(bridge->subscribe_node()->fully_qualified_name(), "/" + name + "_sub");
  EXPECT_NE(bridge->service_node()->context(), bridge->subscribe_node()->context());
  EXPECT_EQ(bridge->service_node()->context()->domain_id(), dds_env::RequireLoopbackDomain());

  ros::SetupRos();
  EXPECT_EQ(ros::RosInstance(), bridge);
}

TEST(SetupRos, ADomainAboveWhatDdsCanUseEndsTheProcessWithTheNodesPanicRecord) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = unique::GetBinName();
  // 300 reads as 255, which Cyclone cannot map to ports.
  EXPECT_EXIT(
      {
        setenv("ROS_DOMAIN_ID", "300", 1);
        ros::SetupRos();
      },
      testing::ExitedWithCode(2),
      "\\[PANIC\\] failed to init ros node\\(" + name + "\\),  err is domain id 255 is above 232");
}

}  // namespace
