#pragma once

// Fixture of the bridge's tests: the simulated arm of arm_fixture.h and a bridge on the test's domain
// whose names carry the arm's prefix, with the log records of the process taken apart.

#include <string>
#include <string_view>
#include <vector>

#include "arm_fixture.h"
#include "rosbridge/ros.h"

namespace bridge_test {

struct Record {
  std::string level;    // "INFO", "ERROR", ...
  std::string message;  // without time, number and call site
};

// The records written since the last ros_test::ClearLog().
inline std::vector<Record> Records() {
  std::vector<Record> out;
  for (std::string_view line : ros_test::LogLines()) {
    const std::size_t open = line.find(" [");
    const std::size_t close = line.find("] ", open);
    if (open == std::string_view::npos || close == std::string_view::npos) continue;
    std::string_view rest = line.substr(close + 2);
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    const std::size_t site = rest.rfind(' ');
    out.push_back({std::string(line.substr(open + 2, close - open - 2)), std::string(rest.substr(0, site))});
  }
  return out;
}

inline int Count(std::string_view level, std::string_view message) {
  int n = 0;
  for (const Record& r : Records()) n += r.level == level && r.message == message ? 1 : 0;
  return n;
}

// Messages of one level that start with `prefix`, in order.
inline std::vector<std::string> Messages(std::string_view level, std::string_view prefix) {
  std::vector<std::string> out;
  for (const Record& r : Records()) {
    if (r.level == level && r.message.starts_with(prefix)) out.push_back(r.message);
  }
  return out;
}

class BridgeTest : public arm_test::ArmTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ArmTest::SetUp());
    bridge_ = ros::Ros::Start(Options());
    ASSERT_NE(bridge_, nullptr);
  }
  void TearDown() override {
    bridge_.reset();
    ArmTest::TearDown();
  }

  // The process's options on this test's domain and under the arm's prefix.
  virtual ros::RosOptions Options() {
    ros::RosOptions options = ros::DefaultRosOptions();
    options.domain_id = domain_;
    options.name_prefix = prefix_;
    options.service_node_name = "arm_control_server";
    options.subscribe_node_name = "arm_control_server_sub";
    return options;
  }

  std::shared_ptr<ros::Ros> bridge_;
};

}  // namespace bridge_test
