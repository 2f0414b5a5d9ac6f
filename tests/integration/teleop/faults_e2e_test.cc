// Faults around an open teleoperation stream, through the whole system: the cloud endpoint going away
// and coming back, the arm's process killed and started again.

#include <signal.h>

#include <string>

#include "peer_process.h"
#include "stream_fixture.h"

namespace {

using namespace teleop_e2e;
using arm_control::ArmTele;

TEST_F(StreamTest, TheCloudEndpointRestartedDuringAStreamIsRedialledAndServedAgain) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const ArmTele started = Ack(op_->Command(arm_control::start_tele_control));
  ASSERT_TRUE(started.ack().result()) << started.ack().errormsg();
  const armop::SessionKeys keys = *op_->session();
  const std::string target = peer_->target();

  op_.reset();
  peer_->Shutdown();
  peer_.reset();
  // The stream's end makes the arm safe although nobody is there to see it.
  auto stopped = arm_->WaitFor(names::kDoTask, 2, 20000ms);
  ASSERT_EQ(stopped.size(), 2u);
  EXPECT_NE(stopped[1].detail.find("cmd: 508"), std::string::npos) << stopped[1].detail;

  ASSERT_NO_FATAL_FAILURE(StartPeer(target));
  op_ = std::make_unique<armop::Operator>(*peer_);
  ASSERT_TRUE(op_->StartSession(keys).ok());
  ASSERT_NO_FATAL_FAILURE(Open());
  const ArmTele idle = Ack(op_->Command(arm_control::switch_state, armop::SwitchTo(arm_control::tele_idle)));
  EXPECT_TRUE(idle.ack().result()) << idle.ack().errormsg();
  const ArmTele moved = Ack(op_->Command(arm_control::jog_move, armop::JointJog({1, 0, 0, 0, 0, 0})));
  EXPECT_TRUE(moved.ack().result()) << moved.ack().errormsg();
}

// The arm runs in a process of its own here, so that it can be killed.
class ArmProcessTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    arm_.reset();  // the in-process arm makes way for the process
    ASSERT_NO_FATAL_FAILURE(StartArmProcess());
  }
  void TearDown() override {
    arm_process_.reset();
    StreamTest::TearDown();
  }
  std::map<std::string, std::string> ServerEnv() override { return {{"ARMCTL_ROS_CALL_TIMEOUT_MS", "1000"}}; }

  void StartArmProcess() {
    arm_process_ = std::make_unique<PeerProcess>(ARMCTL_SIM_ARM_BIN,
                                                 std::vector<std::string>{"--state-interval", "0"});
    ASSERT_TRUE(arm_process_->started());
    auto ready = arm_process_->WaitFor([](const std::string& line) { return line.rfind("sim_arm ready", 0) == 0; });
    ASSERT_TRUE(ready.has_value());
  }
  // Until the arm's services are matched again a call may still fail: retried for a while.
  ArmTele CommandUntilDone(arm_control::ControlType type, const arm_control::ReqMassage& body) {
    ArmTele reply;
    for (int i = 0; i < 30; ++i) {
      reply = Ack(op_->Command(type, body, 20s));
      if (reply.ack().result()) break;
      std::this_thread::sleep_for(500ms);
    }
    return reply;
  }

  std::unique_ptr<PeerProcess> arm_process_;
};

TEST_F(ArmProcessTest, CommandsFailWithTheirErrorCodesWhileTheArmIsGoneThenWorkAgain) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ArmTele idle = CommandUntilDone(arm_control::switch_state, armop::SwitchTo(arm_control::tele_idle));
  ASSERT_TRUE(idle.ack().result()) << idle.ack().errormsg();

  arm_process_->Kill();

  const ArmTele jog = Ack(op_->Command(arm_control::jog_move, armop::JointJog({1, 0, 0, 0, 0, 0}), 20s));
  EXPECT_FALSE(jog.ack().result());
  EXPECT_NE(jog.ack().errormsg().find("/robot/jog_move_service"), std::string::npos) << jog.ack().errormsg();
  const ArmTele start = Ack(op_->Command(arm_control::start_tele_control, {}, 20s));
  EXPECT_FALSE(start.ack().result());
  const ArmTele manual =
      Ack(op_->Command(arm_control::switch_state, armop::SwitchTo(arm_control::manual_control), 20s));
  EXPECT_FALSE(manual.ack().result());
  const std::string log = server_->Log();
  EXPECT_NE(log.find("ErrorCode: 101300019, task center start arm control err: "), std::string::npos);
  EXPECT_NE(log.find("ErrorCode: 101300020, switch model error message is "), std::string::npos);
  // The stream itself goes on.
  EXPECT_TRUE(op_->NextPush(10s).ok());

  ASSERT_NO_FATAL_FAILURE(StartArmProcess());
  idle = CommandUntilDone(arm_control::switch_state, armop::SwitchTo(arm_control::tele_idle));
  EXPECT_TRUE(idle.ack().result()) << idle.ack().errormsg();
  const ArmTele moved = CommandUntilDone(arm_control::jog_move, armop::JointJog({1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(moved.ack().result()) << moved.ack().errormsg();
  auto jogged = arm_process_->WaitFor(
      [](const std::string& line) { return line.find("call /robot/jog_move_service") != std::string::npos; });
  EXPECT_TRUE(jogged.has_value());
}

}  // namespace
