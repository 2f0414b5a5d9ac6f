// Teleoperation streams through the whole system: operator → tunnel → server → DDS → simulated arm.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "stream_fixture.h"

namespace {

using namespace teleop_e2e;
using arm_control::ArmTele;

utils::UUID Id(char fill) {
  utils::UUID id;
  id.set_uuid(std::string(16, fill));
  return id;
}

const arm_control::AbnormalMessage& Abnormal(const ArmTele& push) {
  return push.req_massage().state_data().abnormal_message();
}

// The arm-safe sequence as the arm sees it: the task centre's stop (after `task_calls` - 1 earlier
// task-centre calls), the cancel of every goal, rotation stopped, hook put away, valve closed, force
// feedback off.
void ExpectMadeSafe(const sim_arm::SimArm& arm, std::size_t task_calls) {
  auto task = arm.WaitFor(names::kDoTask, task_calls, 20000ms);
  ASSERT_EQ(task.size(), task_calls);
  EXPECT_NE(task.back().detail.find("cmd: 508"), std::string::npos) << task.back().detail;
  EXPECT_EQ(arm.WaitFor(names::kArmTask, 1, 10000ms).size(), 1u);
  const std::pair<std::string_view, std::string> safe[] = {{names::kServoMotorCtrl, "{data: 44}"},
                                                           {names::kServoCtrl, "{data: 22}"},
                                                           {names::kSuctionCup, "{data: false}"},
                                                           {names::kForceFeedback, "{data: false}"}};
  for (const auto& [name, detail] : safe) {
    auto seen = arm.WaitFor(name, 1, 10000ms);
    ASSERT_EQ(seen.size(), 1u) << name;
    EXPECT_EQ(seen[0].detail, detail) << name;
  }
}

using StreamE2E = StreamTest;

TEST_F(StreamE2E, OneStreamAtATimeAndAJogAnsweredWithTheArmsResult) {
  ASSERT_NO_FATAL_FAILURE(Open());

  auto second = op_->stream_tunnel()->NewCall(armop::kArmTeleStream);
  ASSERT_TRUE(second.ok());
  auto refused = (*second)->WaitStatus(20s);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->code(), core::Code::kUnknown);
  EXPECT_EQ(refused->message(), "being controled by other");

  const ArmTele idle = Ack(op_->Command(arm_control::switch_state, armop::SwitchTo(arm_control::tele_idle)));
  EXPECT_TRUE(idle.ack().result()) << idle.ack().errormsg();

  const ArmTele moved = Ack(op_->Command(arm_control::jog_move, armop::JointJog({5, 0, 0, 0, 0, -3})));
  EXPECT_TRUE(moved.ack().result()) << moved.ack().errormsg();
  auto calls = arm_->WaitFor(names::kJogMove, 1, 10000ms);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].detail.find("joint1: 5"), std::string::npos) << calls[0].detail;
  EXPECT_NE(calls[0].detail.find("joint6: -3"), std::string::npos) << calls[0].detail;

  arm_->SetAnswer(names::kJogPositionMove, sim_arm::Answer::Failure("out of reach"));
  const ArmTele refused_move = Ack(op_->Command(arm_control::jog_move, armop::CartesianJog(7, 0, 0)));
  EXPECT_FALSE(refused_move.ack().result());
  EXPECT_EQ(refused_move.ack().errormsg(), "out of reach");

  // Pushes carry the robot's own rising count, the session token and the current control state.
  op_->DropPushes();
  std::vector<ArmTele> pushes;
  for (int i = 0; i < 5; ++i) {
    auto push = op_->NextPush(10s);
    ASSERT_TRUE(push.ok()) << push.error().message();
    pushes.push_back(*push);
  }
  for (std::size_t i = 1; i < pushes.size(); ++i) {
    EXPECT_GT(pushes[i].req_header().count(), pushes[i - 1].req_header().count());
  }
  EXPECT_EQ(pushes.back().req_header().token().uuid(), op_->session()->token.uuid());
  EXPECT_EQ(pushes.back().req_massage().state_data().server_state(), arm_control::tele_idle);
}

TEST_F(StreamE2E, AnAbnormalConditionReachesExactlyOnePushAndArmSamplesReachThePushes) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(arm_->PublishException(102800042).ok());
  int abnormal = 0;
  for (int i = 0; i < 40 && abnormal == 0; ++i) {
    auto push = op_->NextPush(10s);
    ASSERT_TRUE(push.ok());
    if (Abnormal(*push).error_code() == "102800042") {
      ++abnormal;
      EXPECT_EQ(Abnormal(*push).error_massage(), "slave arm abnormal");
    }
  }
  ASSERT_EQ(abnormal, 1);
  for (int i = 0; i < 5; ++i) {
    auto push = op_->NextPush(10s);
    ASSERT_TRUE(push.ok());
    EXPECT_EQ(Abnormal(*push).error_code(), "");
  }

  sim_arm::ArmState state = arm_->state();
  state.lock = true;
  state.joints = {1, 2, 3, 4, 5, 6};
  arm_->SetState(state);
  ASSERT_TRUE(arm_->PublishState().ok());
  auto sampled = op_->WaitForPush(
      [](const ArmTele& p) {
        const auto& d = p.req_massage().state_data();
        return d.slave_arm_state().lock() && d.joint_state().position_size() == 6;
      },
      20s);
  ASSERT_TRUE(sampled.ok());
  EXPECT_EQ(sampled->req_massage().state_data().joint_state().position(5), 6);
}

TEST_F(StreamE2E, AWrongTokenEndsTheStreamAndTheRightOneIsServedAgain) {
  ASSERT_NO_FATAL_FAILURE(Open());
  op_->UseToken(Id('x'));
  ASSERT_TRUE(op_->Send(arm_control::open_air_valve).ok());
  EXPECT_TRUE(op_->WaitStreamEnd(20s).has_value());
  // The command never reached the arm: the only valve sample is the arm-safe one, if any.
  for (const auto& seen : arm_->ObservationsOf(names::kSuctionCup)) EXPECT_EQ(seen.detail, "{data: false}");

  ASSERT_TRUE(op_->StartSession(*op_->session()).ok());  // back to the session's token
  ASSERT_NO_FATAL_FAILURE(Open());
  const ArmTele opened = Ack(op_->Command(arm_control::open_air_valve));
  EXPECT_TRUE(opened.ack().result());
  EXPECT_EQ(arm_->WaitFor(names::kSuctionCup, 1, 10000ms).back().detail, "{data: true}");
}

TEST_F(StreamE2E, TheSessionKickOutReachesOnePushAndEndsTheStream) {
  ASSERT_NO_FATAL_FAILURE(Open());
  op_->DropPushes();
  ASSERT_TRUE(op_->StopSession().ok());
  ASSERT_TRUE(op_->WaitStreamEnd(20s).has_value());
  int kicked = 0;
  for (;;) {
    auto push = op_->NextPush(0s);
    if (!push.ok()) break;
    if (Abnormal(*push).error_massage() == "Session kicked out") {
      ++kicked;
      EXPECT_EQ(Abnormal(*push).error_code(), "101300033");
    }
  }
  EXPECT_EQ(kicked, 1);
}

TEST_F(StreamE2E, TheStreamsEndMakesTheArmSafeBeforeTheNextOperator) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const ArmTele started = Ack(op_->Command(arm_control::start_tele_control));
  EXPECT_TRUE(started.ack().result()) << started.ack().errormsg();
  auto task_start = arm_->WaitFor(names::kDoTask, 1, 10000ms);
  ASSERT_EQ(task_start.size(), 1u);
  EXPECT_NE(task_start[0].detail.find("cmd: 507"), std::string::npos) << task_start[0].detail;
  arm_->ClearObservations();

  ASSERT_TRUE(op_->CloseStream().has_value());  // the operator goes away

  ASSERT_NO_FATAL_FAILURE(ExpectMadeSafe(*arm_, 1));
  ASSERT_NO_FATAL_FAILURE(Open());  // the next operator is admitted once the clean-up is over
}

// Waits until the server's log holds `text`.
bool ServerLogShows(const testsupport::ServerProcess& server, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (server.Log().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST_F(StreamE2E, TheArmSafeSequenceLogsATaskTheArmKeepsRunning) {
  ASSERT_NO_FATAL_FAILURE(Open());
  sim_arm::Task kept;
  kept.run_time = std::chrono::minutes(10);
  kept.refuse_cancel = true;
  arm_->SetTask(kept);
  const ArmTele automatic = Ack(op_->Command(arm_control::switch_state, armop::SwitchTo(arm_control::automatic)));
  EXPECT_TRUE(automatic.ack().result()) << automatic.ack().errormsg();
  const ArmTele started = Ack(op_->Command(arm_control::start_tele_control));
  EXPECT_TRUE(started.ack().result()) << started.ack().errormsg();
  ASSERT_TRUE(op_->Send(arm_control::automatic_control, armop::DressChange(arm_control::Toilet_brush)).ok());
  ASSERT_FALSE(arm_->WaitFor(names::kArmTask, 1, 10000ms).empty());  // the goal (and its result request)

  // The task's wait ends with the stream; the task itself runs on, and the arm refuses to cancel it.
  ASSERT_TRUE(op_->CloseStream().has_value());
  EXPECT_TRUE(ServerLogShows(*server_,
                             "ErrorCode: 101300023, cancel action err: the arm did not cancel the running "
                             "automatic task: return code 1 (ERROR_REJECTED)"));
  EXPECT_EQ(server_->Log().find("CancelAutoTask err is <nil>"), std::string::npos);
}

// The arm refuses to switch force feedback off, and reports model 0 once real-time mode is off: every
// path that asked for the switch-off leaves it owed, and the next switch away from manual control asks
// for it until the arm lets go.
TEST_F(StreamE2E, ASwitchAwayFromManualControlAsksUntilForceFeedbackIsOff) {
  // The server learns the arm's model from its heart beat.
  auto model_seen = [&](std::uint32_t model) {
    return op_
        ->WaitForPush(
            [&](const ArmTele& push) {
              (void)arm_->PublishState();
              return push.req_massage().state_data().slave_arm_state().model() == model;
            },
            20s)
        .ok();
  };
  auto switch_to = [&](arm_control::ControlState state) {
    return Ack(op_->Command(arm_control::switch_state, armop::SwitchTo(state)));
  };
  const sim_arm::Answer refused = sim_arm::Answer::Failure("feedback busy");
  struct Case {
    const char* name;
    std::function<void()> owe;  // from manual control (model 1) to model 0, the switch-off refused
  };
  const Case cases[] = {
      {"a switch to tele_idle",
       [&] {
         arm_->SetAnswer(names::kForceFeedback, refused);
         const ArmTele reply = switch_to(arm_control::tele_idle);
         EXPECT_FALSE(reply.ack().result());
         EXPECT_EQ(reply.ack().errormsg(), "feedback busy");
       }},
      // The most common way out of manual control: the operator goes away.
      {"the arm-safe sequence at the stream's end",
       [&] {
         const ArmTele started = Ack(op_->Command(arm_control::start_tele_control));
         EXPECT_TRUE(started.ack().result()) << started.ack().errormsg();
         EXPECT_TRUE(switch_to(arm_control::manual_idle).ack().result());
         arm_->SetAnswer(names::kForceFeedback, refused);
         arm_->ClearObservations();
         ASSERT_TRUE(op_->CloseStream().has_value());
         ASSERT_EQ(arm_->WaitFor(names::kForceFeedback, 1, 20000ms).size(), 1u);
         ASSERT_NO_FATAL_FAILURE(Open());  // the clean-up is over
       }},
      {"the operator's own switch-off",
       [&] {
         EXPECT_TRUE(switch_to(arm_control::tele_idle).ack().result());  // nothing owed yet
         arm_->SetAnswer(names::kForceFeedback, refused);
         const ArmTele reply =
             Ack(op_->Command(arm_control::open_force_feedback, armop::ForceFeedback(false)));
         EXPECT_FALSE(reply.ack().result());
         EXPECT_EQ(reply.ack().errormsg(), "feedback busy");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Open());
    arm_->SetAnswer(names::kForceFeedback, sim_arm::Answer::Success());
    const ArmTele manual = switch_to(arm_control::manual_control);
    EXPECT_TRUE(manual.ack().result()) << manual.ack().errormsg();
    ASSERT_TRUE(model_seen(1));

    ASSERT_NO_FATAL_FAILURE(c.owe());
    ASSERT_TRUE(model_seen(0));  // real-time mode is off, force feedback is not

    for (int i = 0; i < 2; ++i) {
      arm_->ClearObservations();
      const ArmTele retried = switch_to(arm_control::tele_idle);
      EXPECT_FALSE(retried.ack().result());
      EXPECT_EQ(retried.ack().errormsg(), "feedback busy");
      EXPECT_EQ(arm_->ObservationsOf(names::kForceFeedback).size(), 1u);
    }

    arm_->SetAnswer(names::kForceFeedback, sim_arm::Answer::Success());
    arm_->ClearObservations();
    const ArmTele done = switch_to(arm_control::tele_idle);
    EXPECT_TRUE(done.ack().result()) << done.ack().errormsg();
    EXPECT_EQ(arm_->ObservationsOf(names::kForceFeedback).size(), 1u);
    const ArmTele jog = Ack(op_->Command(arm_control::jog_move, armop::JointJog({1, 0, 0, 0, 0, 0})));
    EXPECT_TRUE(jog.ack().result()) << jog.ack().errormsg();  // tele_idle reached
    ASSERT_TRUE(op_->CloseStream().has_value());
  }
}

// The server waits a short call timeout here, so that the arm can answer after it.
class LateArmE2E : public StreamTest {
 protected:
  std::map<std::string, std::string> ServerEnv() override { return {{"ARMCTL_ROS_CALL_TIMEOUT_MS", "2500"}}; }
};

TEST_F(LateArmE2E, AStartTheArmAnswersLateIsMadeSafeUnlessTheTaskCentreRefused) {
  struct Case {
    const char* name;
    sim_arm::Answer start;
    bool wait_for_reply;  // the operator goes away only after the start's reply
    std::string want_error;
    bool want_safe;
  };
  const Case cases[] = {
      // The operator goes away while the task centre's answer, a success, is still on its way.
      {"answered after the stream ended", sim_arm::Answer::Success().After(1200ms), false, "", true},
      {"answered after the call timeout", sim_arm::Answer::Success().After(3500ms), true,
       "within 2500 ms: context deadline exceeded", true},
      {"refused", sim_arm::Answer::Failure("arm not ready"), true, "center: arm not ready", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Open());  // also waits for the clean-up of the case before
    arm_->ClearObservations();
    arm_->SetAnswer(names::kDoTask, c.start);
    auto count = op_->Send(arm_control::start_tele_control);
    ASSERT_TRUE(count.ok());
    ASSERT_EQ(arm_->WaitFor(names::kDoTask, 1, 10000ms).size(), 1u);
    arm_->SetAnswer(names::kDoTask, sim_arm::Answer::Success());  // for the arm-safe sequence's stop
    if (c.wait_for_reply) {
      const ArmTele reply = Ack(op_->WaitReply(*count, 20s));
      EXPECT_FALSE(reply.ack().result());
      EXPECT_NE(reply.ack().errormsg().find(c.want_error), std::string::npos) << reply.ack().errormsg();
    }
    ASSERT_TRUE(op_->CloseStream().has_value());

    if (c.want_safe) {
      ASSERT_NO_FATAL_FAILURE(ExpectMadeSafe(*arm_, 2));
    } else {
      ASSERT_NO_FATAL_FAILURE(Open());  // the clean-up is over
      EXPECT_EQ(arm_->ObservationsOf(names::kDoTask).size(), 1u);
      EXPECT_TRUE(arm_->ObservationsOf(names::kSuctionCup).empty());
      EXPECT_TRUE(arm_->ObservationsOf(names::kForceFeedback).empty());
      ASSERT_TRUE(op_->CloseStream().has_value());
    }
  }
}

}  // namespace
