// The demo executable end to end: cloud peer, simulated arm and server on loopback, driven by the
// scripted operator. What it prints is what a newcomer reads, so the test reads it too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "dds_env.h"
#include "subprocess.h"

namespace {

// The demo on this test's DDS domain and loopback configuration, with further options.
RunResult RunDemo(std::vector<std::string> options = {}) {
  const std::uint32_t domain = dds_env::RequireLoopbackDomain();
  if (::testing::Test::HasFatalFailure()) return {};
  std::string dds_config = std::getenv("CYCLONEDDS_URI");
  if (dds_config.rfind("file://", 0) == 0) dds_config.erase(0, 7);

  RunSpec spec;
  spec.program = ARMCTL_DEMO_BIN;
  spec.args = {"--domain", std::to_string(domain), "--dds-config", dds_config};
  spec.args.insert(spec.args.end(), options.begin(), options.end());
  return ::Run(spec);
}

TEST(Demo, EveryStepSucceedsAndTheTranscriptShowsNoToken) {
  RunResult run;
  ASSERT_NO_FATAL_FAILURE(run = RunDemo());
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;

  std::smatch summary;
  ASSERT_TRUE(std::regex_search(run.out, summary, std::regex(R"(\ndemo: (\d+)/(\d+) steps ok, (\d+) pushes, 0 errors\n$)")))
      << run.out;
  EXPECT_EQ(summary[1], summary[2]);
  EXPECT_GE(std::stoi(summary[1]), 10);
  EXPECT_GT(std::stoi(summary[3]), 20) << "pushes come every 100 ms over a run of several seconds";

  // What the arm saw reaches the transcript: the jogs, the task and its cancel, the arm made safe.
  for (const char* seen : {"arm: call /robot/jog_move_service", "arm: call /robot/jog_position_move_service",
                           "arm: goal /varnelpro_action/arm_task", "arm: cancel /varnelpro_action/arm_task",
                           "cmd: 508", "abnormal=101300033 \"Session kicked out\"", "stream ended"}) {
    EXPECT_NE(run.out.find(seen), std::string::npos) << seen << "\n" << run.out;
  }
  // Tokens show only as <redacted>, never as their bytes.
  EXPECT_NE(run.out.find("token=<redacted>"), std::string::npos);
  EXPECT_EQ(run.out.find("token {"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("token: \""), std::string::npos) << run.out;
}

// A server that ends at start-up is the cause the demo names first, with its exit status, and not a
// dial that never came.
TEST(Demo, AServerThatEndsAtStartUpIsNamedFirst) {
  namespace fs = std::filesystem;
  const fs::path config = fs::temp_directory_path() / dds_env::Unique("demo-bad-config.yaml");
  std::ofstream(config) << "Server: [1, 2\n";
  RunResult run;
  ASSERT_NO_FATAL_FAILURE(run = RunDemo({"--config", config.string()}));
  fs::remove(config);
  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;

  const std::size_t started = run.out.find("demo: arm_control_server started");
  ASSERT_NE(started, std::string::npos) << run.out;
  const std::size_t next = run.out.find("\ndemo: ", started);
  ASSERT_NE(next, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(next + 1, run.out.find('\n', next + 1) - next - 1),
            "demo: the server ended at start-up (exit 1) before it dialled the cloud; its log is below")
      << run.out;
  EXPECT_EQ(run.out.find("did not come"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[FATAL] unmarshal config file fail :"), std::string::npos) << run.out;
}

}  // namespace
