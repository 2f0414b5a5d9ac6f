// The sim_arm executable: scripted by its command line, one line per request it receives, its run
// time, and a command line it refuses.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "armclients/arm_task_decision_client.h"
#include "armclients/service_clients.h"
#include "dds_env.h"
#include "peer_process.h"
#include "ros/context.h"
#include "ros/node.h"
#include "ros/spinner.h"
#include "ros_fixture.h"
#include "subprocess.h"

namespace {

using namespace std::chrono_literals;

const std::string kSimArm = ARMCTL_SIM_ARM_BIN;

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The arm is scripted to fail the estop service and reject every task goal, then the test checks
// both the replies a client gets and the lines the arm prints about them.
TEST(SimArmProcess, AnswersAsItsCommandLineSaysAndPrintsWhatItReceives) {
  const std::uint32_t domain = dds_env::RequireLoopbackDomain();
  // A name prefix unique to this run keeps this arm's services apart from any other arm on the
  // same loopback domain.
  const std::string prefix = "/" + dds_env::Unique("p");
  // The estop answer's message holds a comma, and the expected reply below shows the whole text
  // after message= comes back, comma included.
  PeerProcess arm(
      kSimArm, {"--name-prefix", prefix, "--answer", "/robot/estop_service=fail,message=arm busy, try later",
                "--task", "reject", "--state-interval", "0", "--end-with-stdin"});
  // The first line the arm prints names its domain and a node name without the prefix.
  auto ready = arm.ReadLine();
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(*ready, "sim_arm ready domain=" + std::to_string(domain) + " node=/sim_arm");

  // The client side joins the same domain that the arm reported.
  auto context = ros::Context::Create({.domain_id = domain, .arguments = {}});
  ASSERT_TRUE(context.ok());
  auto node = ros::Node::Create(*context, "arm_control_server");
  ASSERT_TRUE(node.ok());
  ros::Spinner spinner(*node);

  // The client dials the prefixed name, but the arm's printed line shows the service without the
  // prefix.
  auto estop = std_srvs_srv::NewSetBoolClient(*node, prefix + "/robot/estop_service");
  ASSERT_TRUE(estop.ok());
  std_srvs_srv::SetBool_Request lock;
  lock.Data = true;
  auto reply = (*estop)->Send(ros_test::Timeout(20s), lock);
  ASSERT_TRUE(reply.status.ok()) << reply.status.message();
  EXPECT_FALSE(reply.response->Success);
  EXPECT_EQ(reply.response->Message, "arm busy, try later");

  auto tasks = varnel_protocol_action::NewArmTaskDecisionClient(*node, prefix + "/varnelpro_action/arm_task");
  ASSERT_TRUE(tasks.ok());
  // A default goal is sent, which is why the printed goal line starts with {cmd_id: 0.
  auto sent = (*tasks)->SendGoal(ros_test::Timeout(20s), varnel_protocol_action::ArmTaskDecision_Goal());
  ASSERT_TRUE(sent.status.ok()) << sent.status.message();
  EXPECT_FALSE(sent.response->Accepted);

  // The arm's output is read line by line until one matches or the wait gives up.
  EXPECT_TRUE(arm.WaitFor([](const std::string& line) {
    return line == "call /robot/estop_service {data: true} -> fail \"arm busy, try later\"";
  }));
  // Only the start and the end of the goal line are fixed: the goal id comes from the reply, and
  // the rest of the goal's fields are not checked.
  EXPECT_TRUE(arm.WaitFor([&](const std::string& line) {
    return StartsWith(
               line, "goal /varnelpro_action/arm_task id=" + ros::GoalIDText(sent.goal_id) + " {cmd_id: 0") &&
           EndsWith(line, " -> rejected");
  }));
}

TEST(SimArmProcess, EndsAfterItsRunTime) {
  dds_env::RequireLoopbackDomain();
  const auto start = std::chrono::steady_clock::now();
  // The spec has an empty working directory and no extra environment; even with --quiet, the ready
  // and done lines still appear on stdout.
  RunResult r =
      ::Run({kSimArm, {"--run-time", "1", "--quiet", "--name-prefix", "/" + dds_env::Unique("q")}, "", {}});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(StartsWith(r.out, "sim_arm ready domain=")) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "\nsim_arm done\n")) << r.out;
  // Elapsed time is measured around the whole run, so a one-second run time means at least one
  // second here.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
}

TEST(SimArmProcess, RefusesABadCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string error;
  };
  // Each case gives arguments, extra environment and the error text expected after "sim_arm: ".
  const std::vector<Case> cases = {
      {{"--answer", "/do_task=perhaps"},
       {},
       "--answer \"perhaps\": an answer starts with ok, fail or silent"},
      {{"--task", "accept,run=soon"}, {}, "--task \"accept,run=soon\": unknown item \"run=soon\""},
      {{"--domain", "233"}, {}, "--domain: \"233\" is not a number from 0 to 232"},
      {{"--colour"}, {}, "unknown option or missing value: --colour"},
      // Never with DDS's default discovery.
      {{}, {{"CYCLONEDDS_URI", ""}}, "give --dds-config or set CYCLONEDDS_URI"},
      {{"--dds-config", "/nonexistent/cyclone.xml"},
       {},
       "--dds-config: no such file: /nonexistent/cyclone.xml"},
  };
  for (const auto& c : cases) {
    // Labels any failure in this loop with the expected error, so the failing case can be told
    // apart.
    SCOPED_TRACE(c.error);
    RunResult r = ::Run({kSimArm, c.args, "", c.env});
    // A refused command line exits with 2, while --help below exits with 0.
    EXPECT_EQ(r.exit_status, 2);
    // The error, then a blank line, then the usage text all go to stderr, and nothing goes to
    // stdout.
    EXPECT_TRUE(StartsWith(r.err, "sim_arm: " + c.error + "\n\nUsage: sim_arm [options]\n")) << r.err;
    EXPECT_EQ(r.out, "");
  }
  RunResult help = ::Run({kSimArm, {"--help"}, "", {}});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(StartsWith(help.out, "Usage: sim_arm [options]\n"));
}

}  // namespace
