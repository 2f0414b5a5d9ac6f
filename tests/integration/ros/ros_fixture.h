#pragma once

// Fixture of the ROS layer's DDS tests: the loopback domain of the test, contexts and nodes on it,
// and the log records written meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "dds_env.h"
#include "ros/context.h"
#include "ros/node.h"

namespace ros_test {

// Log lines written by the process since the last Clear(), also echoed to standard error.
std::vector<std::string> LogLines();
void ClearLog();
bool LogContains(const std::string& text);

class RosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    domain_ = dds_env::RequireLoopbackDomain();
    ClearLog();
  }

  std::shared_ptr<ros::Context> NewContext() {
    auto ctx =
        ros::Context::Create({.domain_id = domain_, .arguments = {"--ros-args", "--log-level", "INFO"}});
    EXPECT_TRUE(ctx.ok()) << ctx.error().message();
    return ctx.ok() ? *ctx : nullptr;
  }

  std::shared_ptr<ros::Node> NewNode(const std::shared_ptr<ros::Context>& ctx, const std::string& name) {
    auto node = ros::Node::Create(ctx, name);
    EXPECT_TRUE(node.ok()) << node.error().message();
    return node.ok() ? *node : nullptr;
  }

  std::uint32_t domain_ = 0;
};

// Polls `done` until it holds or `limit` passes; true when it held.
bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// A context that ends after `timeout`.
core::ContextPtr Timeout(std::chrono::milliseconds timeout);

}  // namespace ros_test
