// Liveness of a stream on the fake clock: the acknowledgement watchdog, round-trip warnings, session
// heart beats and replies, and the master-arm joint re-publication.
#include <gtest/gtest.h>

#include "harness.h"
#include "teleop/times.h"

namespace teleop_test {
namespace {

using arm_control::ArmTele;
using std::chrono::milliseconds;
using std::chrono::seconds;

// server is declared before run, so run and its thread are destroyed first, ending the stream
// while the server it references still exists.
struct Served {
  explicit Served(Harness& h) : server(h.MakeSeams()), run(std::make_unique<StreamRun>(server)) {}
  teleop::RobotArmControlServer server;
  std::unique_ptr<StreamRun> run;
  FakeTeleStream& stream() { return run->stream; }
};

// Moves the clock by whole seconds, one at a time, letting every worker react to each step.
[[nodiscard]] bool Step(Harness& h, int n_seconds) {
  for (int i = 0; i < n_seconds; ++i) {
    h.clock->Advance(seconds(1));
    // Stops at the first step whose timers fail to settle, so a test asserting the result never
    // goes on with workers still running.
    if (!h.Settle()) return false;
  }
  return true;
}

// An acknowledgement of a push sent `rtt` ago, itself stamped now.
ArmTele AckOf(const Harness& h, milliseconds rtt) {
  // The request is stamped rtt before now and the ack is stamped now, so the server sees a round
  // trip of exactly `rtt`.
  ArmTele m = h.Msg(arm_control::unknow_control_type, 0);
  *m.mutable_req_header()->mutable_timestamp() = teleop::ToTimestamp(h.clock->Now() - rtt);
  m.mutable_ack()->set_count(0);
  *m.mutable_ack()->mutable_timestamp() = teleop::ToTimestamp(h.clock->Now());
  return m;
}

TEST(WatchdogTest, WarnsEverySecondOnceTheAllowanceIsExceeded) {
  Harness h;  // HeartNotRecvAllow 3
  Served s(h);
  ASSERT_TRUE(h.Settle());
  // With an allowance of 3, three quiet seconds give no warning. The fourth gives "for 4 s", the
  // fifth "for 5 s": one warning per second once the allowance is exceeded.
  ASSERT_TRUE(Step(h, 3));
  EXPECT_EQ(Logs::CountContaining("not recv heart result"), 0);
  ASSERT_TRUE(Step(h, 1));
  EXPECT_EQ(Logs::Count("WARN", "ErrorCode: 101300017, not recv heart result for 4 s"), 1);
  ASSERT_TRUE(Step(h, 1));
  EXPECT_EQ(Logs::Count("WARN", "ErrorCode: 101300017, not recv heart result for 5 s"), 1);

  // An acknowledgement is a sign of life: the count starts again.
  s.stream().Deliver(AckOf(h, milliseconds(20)));
  // Waiting for the rtt line makes sure the ack was handled before the clock moves again.
  ASSERT_TRUE(Logs::WaitFor("DEBUG", "average rtt from server to client is 20"));
  ASSERT_TRUE(Step(h, 3));
  // Still the two earlier warnings after three more seconds, which shows the ack reset the count.
  EXPECT_EQ(Logs::CountContaining("not recv heart result"), 2);
  ASSERT_TRUE(Step(h, 1));
  EXPECT_EQ(Logs::Count("WARN", "ErrorCode: 101300017, not recv heart result for 4 s"), 2);
  EXPECT_TRUE(s.run->End().ok());
}

TEST(WatchdogTest, EachStreamCountsFromItsOwnStart) {
  Harness h;
  // The process-wide last heart time is an hour old, yet three seconds pass without a warning: the
  // watchdog counts from the stream's start, not from that time.
  h.process->SetLastHeartTime(h.clock->Now() - seconds(3600));
  Served s(h);
  ASSERT_TRUE(h.Settle());
  ASSERT_TRUE(Step(h, 3));
  EXPECT_EQ(Logs::CountContaining("not recv heart result"), 0);
  EXPECT_TRUE(s.run->End().ok());
}

TEST(AckTest, DelayAboveTheAllowanceWarns) {
  struct Case {
    milliseconds rtt;
    std::vector<std::string> want;  // "LEVEL message"
  };
  // The expected lines show a delay of rtt / 2. 250 ms gives 125, which exceeds AllowDelay 100 and
  // warns; 200 ms gives 100, which is not above the allowance, so it does not warn.
  const Case cases[] = {
      {milliseconds(250),
       {"DEBUG rtt is 250, timeDiff between client to server is -125",
        "WARN ErrorCode: 101300015, delay is 125", "DEBUG average rtt from server to client is 250"}},
      {milliseconds(200),
       {"DEBUG rtt is 200, timeDiff between client to server is -100",
        "DEBUG average rtt from server to client is 200"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtt.count());
    Harness h;  // AllowDelay 100
    Served s(h);
    ASSERT_TRUE(h.Settle());
    // Cleared after settling so LevelLines holds only the lines caused by the ack.
    Logs::Clear();
    s.stream().Deliver(AckOf(h, c.rtt));
    ASSERT_TRUE(
        Logs::WaitFor("DEBUG", "average rtt from server to client is " + std::to_string(c.rtt.count())));
    EXPECT_EQ(Logs::LevelLines(), c.want);
    // An ack sets the process's last heart time to the current fake time, and the server answers
    // it with no reply.
    EXPECT_EQ(h.process->LastHeartTime(), h.clock->Now());
    EXPECT_EQ(s.stream().Replies().size(), 0u);
    EXPECT_TRUE(s.run->End().ok());
  }
}

TEST(SessionTest, HeartBeatsGoOutEveryIntervalWithTheSession) {
  Harness h;  // SessionHeartbeatInterval 5
  Served s(h);
  ASSERT_TRUE(h.Settle());
  auto call = h.client->last();
  // The session call runs on the stream's own context, so ending the stream also ends the session
  // call.
  EXPECT_EQ(call->ctx(), s.stream().Context());
  ASSERT_TRUE(Step(h, 4));
  EXPECT_EQ(call->Sent().size(), 0u);
  ASSERT_TRUE(Step(h, 1));
  ASSERT_EQ(call->Sent().size(), 1u);
  const session_manage::UpdateSessionStateReq beat = call->Sent()[0];
  EXPECT_EQ(beat.sessionid().uuid(), h.session_id.uuid());
  EXPECT_EQ(beat.token().uuid(), "SECRET-TOKEN-16B");
  EXPECT_EQ(beat.robotid().uuid(), "\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf");
  EXPECT_EQ(beat.sessiontype(), session_manage::Arm_CONTROL);
  EXPECT_FALSE(beat.isclient());
  EXPECT_EQ(beat.errorcode(), 0);

  // Sends are still recorded but each returns the error. The two beats at seconds 10 and 15 give
  // Sent a size of 3 and two error lines.
  call->FailSends(core::Error::Plain("stream reset"));
  ASSERT_TRUE(Step(h, 5));
  ASSERT_TRUE(Step(h, 5));
  EXPECT_EQ(call->Sent().size(), 3u);
  EXPECT_EQ(Logs::Count("ERROR", "ErrorCode: 101300027, session heart beat send err: stream reset"), 2);
  EXPECT_TRUE(s.run->End().ok());
  // Ending the stream closes the session call's sending side.
  EXPECT_TRUE(call->closed());
}

TEST(SessionTest, AnInactiveSessionEndsTheStreamAnActiveOneChangesNothing) {
  Harness h;
  Served s(h);
  ASSERT_TRUE(h.Settle());
  auto call = h.client->last();
  // Two active replies change nothing; the third, inactive, reply sends the first stop signal and
  // logs a nil error.
  call->Reply(true);
  call->Reply(true);
  call->Reply(false);
  ASSERT_TRUE(h.stopped.WaitFor(kLimit));
  EXPECT_EQ(Logs::Count("ERROR", "session close, err: <nil>"), 1);
  // The receiver goes on after an inactive reply.
  call->Reply(false);
  ASSERT_TRUE(h.WaitStopRequests(2));
  EXPECT_EQ(Logs::Count("ERROR", "session close, err: <nil>"), 2);
  EXPECT_TRUE(s.run->End().ok());
}

TEST(SessionTest, AFailedSessionStreamSignalsOnceAndWaitsForTheEnd) {
  Harness h;
  Served s(h);
  ASSERT_TRUE(h.Settle());
  auto call = h.client->last();
  call->Fail(core::Error::Status(core::Code::kUnavailable, "connection reset"));
  ASSERT_TRUE(h.stopped.WaitFor(kLimit));
  // Some work of the stream while every further receive would fail at once.
  s.stream().Deliver(h.Msg(arm_control::heart_beat));
  ASSERT_TRUE(s.stream().WaitReplies(1));
  ASSERT_TRUE(Step(h, 1));
  EXPECT_EQ(call->recv_calls(), 1);
  EXPECT_EQ(h.stop_requests.load(), 1);
  EXPECT_TRUE(s.run->End().ok());
  EXPECT_EQ(call->recv_calls(), 1);
  EXPECT_EQ(Logs::Count("ERROR", "session close, err: connection reset"), 1);
  EXPECT_EQ(Logs::Count("INFO", "stream client context done, session Recv close"), 1);
}

TEST(JointPushTest, RepublishedOnlyInManualIdleWithRealTimeModeAndJoints) {
  struct Case {
    const char* name;
    arm_control::ControlState state;
    std::uint32_t model;
    std::optional<std::vector<double>> joints;
    bool want;
  };
  // Only the first row publishes. Three 50 ms advances then give three publishes of the same
  // stored joints.
  const Case cases[] = {
      {"manual idle, model 1, joints", arm_control::manual_idle, 1, std::vector<double>{1, 2}, true},
      {"model 0", arm_control::manual_idle, 0, std::vector<double>{1, 2}, false},
      {"no pose received yet", arm_control::manual_idle, 1, std::nullopt, false},
      {"manual control", arm_control::manual_control, 1, std::vector<double>{1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;  // SendMainArmJointInterval 50
    h.process->LastMainArmJointLocked() = c.joints;
    h.bridge->StateData().SetServerState(c.state);
    h.bridge->SetModel(c.model);
    Served s(h);
    ASSERT_TRUE(h.Settle());
    for (int i = 0; i < 3; ++i) {
      h.clock->Advance(milliseconds(50));
      ASSERT_TRUE(h.Settle());
    }
    const auto want =
        c.want ? std::vector<std::vector<double>>(3, *c.joints) : std::vector<std::vector<double>>{};
    EXPECT_EQ(h.bridge->ControlTopics(), want);
    EXPECT_TRUE(s.run->End().ok());
  }
}

TEST(JointPushTest, TheLastPoseOfAnEarlierStreamIsRepublishedAndFailuresLogged) {
  Harness h;
  {
    // The first stream stores the pose 0.25 in the shared process state, which outlives the stream
    // and is republished by the next one.
    h.bridge->StateData().SetServerState(arm_control::manual_control);
    Served s(h);
    ASSERT_TRUE(h.Settle());
    ArmTele pose = h.Msg(arm_control::pose_data);
    pose.mutable_req_massage()->mutable_movj_canfd()->add_position(0.25);
    s.stream().Deliver(pose);
    ASSERT_TRUE(s.stream().WaitReplies(1));
    EXPECT_TRUE(s.run->End().ok());
  }
  // Dropping the first stream's calls leaves only the second stream's, and the recorded call text
  // "SendControlTopic([0.25])" is the key that makes that publish fail.
  h.bridge->ClearCalls();
  h.bridge->Set("SendControlTopic([0.25])", Outcome::Error("publish failed"));
  Served s(h);
  ASSERT_TRUE(h.Settle());
  h.bridge->SetModel(1);
  ArmTele idle = h.Msg(arm_control::switch_state);
  idle.mutable_req_massage()->set_control_state(arm_control::manual_idle);
  s.stream().Deliver(idle);
  ASSERT_TRUE(s.stream().WaitReplies(1));
  h.clock->Advance(milliseconds(50));
  ASSERT_TRUE(h.Settle());
  // The failed publish is still recorded in ControlTopics, and its error is logged once.
  EXPECT_EQ(h.bridge->ControlTopics(), (std::vector<std::vector<double>>{{0.25}}));
  EXPECT_EQ(
      Logs::Count("ERROR",
                  "ErrorCode: 101300022, ControlState_manual_idle send control data err: publish failed"),
      1);
  EXPECT_TRUE(s.run->End().ok());
}

}  // namespace
}  // namespace teleop_test
