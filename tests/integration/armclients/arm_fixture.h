#pragma once

// Fixture of the typed-client tests: the simulated arm in this process, on the test's loopback
// domain, and the server's side: a node of its own context, spun by its own thread.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "dds_env.h"
#include "ros/spinner.h"
#include "ros_fixture.h"
#include "sim_arm.h"

namespace arm_test {

using namespace std::chrono_literals;

class ArmTest : public ros_test::RosTest {
 protected:
  void SetUp() override {
    RosTest::SetUp();
    // Another run of these tests may share the domain; the prefix keeps the arms apart.
    prefix_ = "/" + dds_env::Unique("t");
    sim_arm::Options options;
    options.domain_id = domain_;
    options.prefix = prefix_;
    options.state_interval = 0ms;  // state samples only when a test publishes them
    auto arm = sim_arm::SimArm::Start(options);
    ASSERT_TRUE(arm.ok()) << arm.error().message();
    arm_ = std::move(*arm);
    node_ = NewNode(NewContext(), "arm_control_server");
    ASSERT_NE(node_, nullptr);
    spinner_ = std::make_unique<ros::Spinner>(node_);
  }
  void TearDown() override {
    spinner_.reset();
    arm_.reset();
  }

  // The name the server's clients use for one of the arm's names.
  std::string Name(std::string_view name) const { return prefix_ + std::string(name); }

  std::string prefix_;
  std::unique_ptr<sim_arm::SimArm> arm_;
  std::shared_ptr<ros::Node> node_;
  std::unique_ptr<ros::Spinner> spinner_;
};

}  // namespace arm_test
