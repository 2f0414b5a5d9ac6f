// An idle tunnel survives a minute of silence with the robot's keepalive
// (a ping after 10 s, 5 s for its answer) against the peer's ping policy.
#include <gtest/gtest.h>

#include <thread>

#include "robot_fixture.h"

namespace tunnel_it {
namespace {

TEST(GrpcTunnelKeepalive, IdleTunnelStaysUpForAMinute) {
  Robot robot;
  ASSERT_TRUE(robot.serving());
  EXPECT_FALSE(robot.WaitServe(std::chrono::seconds(60)).has_value()) << "the idle tunnel ended";
  auto echoed =
      robot.tunnel().UnaryMsg<tunnel_test::StringValue>("/test.Echo/Unary", tunnel_test::Str("still here"));
  ASSERT_TRUE(echoed.ok()) << echoed.error().message();
  EXPECT_EQ(echoed->value(), "still here");
  EXPECT_TRUE(robot.serving());
}

}  // namespace
}  // namespace tunnel_it
