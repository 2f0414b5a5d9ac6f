// The stream with every seam replaced: admission, set-up failures, routing, token checks, pushes and
// the end of a stream.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "session/session_service.h"

namespace teleop_test {
namespace {

using arm_control::ArmTele;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Builds one server from the harness's seams and starts one stream run against it. Because server
// is declared before run, it is constructed first and destroyed last, so the run never outlives
// the server it was started on.
struct Served {
  explicit Served(Harness& h, const StreamRun::Prepare& prepare = {})
      : server(h.MakeSeams()), run(std::make_unique<StreamRun>(server, prepare)) {}
  teleop::RobotArmControlServer server;
  std::unique_ptr<StreamRun> run;
  FakeTeleStream& stream() { return run->stream; }
};

// Returns the index of the nth occurrence of call, counting from 1, or -1 if there are fewer. For
// example, with {"A","B","A"} and nth 2, the match at 0 brings nth to 1 and the match at 2 brings
// it to 0, so the result is 2. An nth of 0 or less never reaches 0 and gives -1.
int IndexOf(const std::vector<std::string>& calls, const std::string& call, int nth = 1) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == call && --nth == 0) return static_cast<int>(i);
  }
  return -1;
}

// Only one stream is served at a time. A second stream arriving while the first is served is
// refused without taking topics, and the slot opens again only once the first has ended.
TEST(AdmissionTest, OneStreamAtATime) {
  Harness h;
  teleop::RobotArmControlServer server(h.MakeSeams());
  auto first = std::make_unique<StreamRun>(server);
  // Lets the first stream finish its set-up before the slot count and the required topics are
  // inspected.
  ASSERT_TRUE(h.Settle());
  EXPECT_EQ(h.bridge->ServingCount().load(), 1);
  EXPECT_EQ(h.bridge->required_topics, h.config.Topics);

  {
    // Held in its own block so that the refused run is destroyed before the counts below are
    // checked.
    StreamRun second(server);
    const core::Status refused = second.Wait();
    EXPECT_EQ(refused.message(), "being controled by other");
    EXPECT_EQ(refused.code(), core::Code::kUnknown);
  }
  // A single RequireTopic shows that the refused stream subscribed to nothing.
  EXPECT_EQ(h.bridge->CountCalls("RequireTopic"), 1);
  // Both streams log their entry, so the refusal happens after that first log line.
  EXPECT_EQ(Logs::Count("INFO", "inter ArmTeleStream"), 2);

  // The first stream is not disturbed.
  first->stream.Deliver(h.Msg(arm_control::heart_beat, 5));
  ASSERT_TRUE(first->stream.WaitReplies(1));
  EXPECT_TRUE(first->End().ok());
  // Ending the first stream frees the slot, which is what lets the third stream below in.
  EXPECT_EQ(h.bridge->ServingCount().load(), 0);

  StreamRun third(server);
  ASSERT_TRUE(h.Settle());
  // The admitted third stream subscribes again, giving a second RequireTopic.
  EXPECT_EQ(h.bridge->CountCalls("RequireTopic"), 2);
  EXPECT_TRUE(third.End().ok());
}

// Each case breaks one step of the stream's set-up. Whichever step fails, the topics taken before
// it are released, one stop is queued, the shared state is reset, and the slot is left free.
TEST(AdmissionTest, AFailedSetUpFreesTheSlotAndResets) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> arrange;
    std::string want_error;
  };
  const Case cases[] = {
      {"robot UUID unavailable",
       [](Harness& h) { h.uuid_error = core::Error::Plain("invalid UUID (got 0 bytes)"); },
       "invalid UUID (got 0 bytes)"},
      {"no session-management client", [](Harness& h) { h.client_absent = true; },
       "session manage client is not available"},
      {"session-state stream not opened",
       [](Harness& h) {
         h.client->open_error = core::Error::Status(core::Code::kUnavailable, "connection refused");
       },
       "connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.arrange(h);
    // The state is filled with non-default values first, so that the checks below can see the
    // reset rather than an untouched default.
    h.bridge->StateData().Update([](arm_control::StateData& d) {
      d.set_server_state(arm_control::automatic);
      d.mutable_abnormal_message()->set_error_code("101300033");
      d.mutable_slave_arm_state()->set_model(1);
    });
    teleop::RobotArmControlServer server(h.MakeSeams());
    {
      StreamRun run(server);
      EXPECT_EQ(run.Wait().message(), c.want_error);
    }
    EXPECT_EQ(h.bridge->ServingCount().load(), 0);
    // The exact sequence shows the topics were required before the failing step and released after
    // it, with nothing else reaching the bridge.
    EXPECT_EQ(h.bridge->Calls(), (std::vector<std::string>{"RequireTopic", "ReleaseTopic"}));
    EXPECT_EQ(h.stop_queue.size(), 1u);
    const arm_control::StateData d = h.bridge->StateData().Snapshot();
    EXPECT_EQ(d.server_state(), arm_control::unknow_control_state);
    // Present but with zero size means the sub-message was reset to empty rather than cleared.
    EXPECT_TRUE(d.has_abnormal_message());
    EXPECT_EQ(d.abnormal_message().ByteSizeLong(), 0u);
    EXPECT_TRUE(d.has_slave_arm_state());
    EXPECT_EQ(d.slave_arm_state().ByteSizeLong(), 0u);

    // The slot is free for the next stream.
    h.uuid_error.reset();
    h.client_absent = false;
    h.client->open_error.reset();
    // A fresh server on the same harness proves the failed stream left the slot free: its stream
    // is admitted and ends normally.
    teleop::RobotArmControlServer next(h.MakeSeams());
    StreamRun run(next);
    ASSERT_TRUE(h.Settle());
    EXPECT_TRUE(run.End().ok());
  }
}

// An interval of zero or less (a missing or misspelt key loads as 0) would make the stream push, beat
// or publish as fast as it can: the stream is refused before it touches anything, naming each such
// interval. Thresholds at zero are no periods and refuse nothing.
TEST(AdmissionTest, AnIntervalThatIsNotPositiveRefusesTheStreamUntouched) {
  const std::string refused = "teleoperation stream refused: ";
  struct Case {
    const char* name;
    std::function<void(conf::ServerConfig&)> arrange;
    std::string want;  // the refusal; empty when the stream is admitted
  };
  // When several intervals are bad they are reported together, joined by "; ", in the order state
  // push, heart beat, joint re-publication, as the case with an all-default config shows.
  const Case cases[] = {
      {"no state push period", [](conf::ServerConfig& c) { c.SendStateDataInterval = 0; },
       refused + "SendStateDataInterval is 0, not a positive number of milliseconds"},
      {"a negative heart beat period", [](conf::ServerConfig& c) { c.SessionHeartbeatInterval = -5; },
       refused + "SessionHeartbeatInterval is -5, not a positive number of seconds"},
      {"no joint re-publication period", [](conf::ServerConfig& c) { c.SendMainArmJointInterval = 0; },
       refused + "SendMainArmJointInterval is 0, not a positive number of milliseconds"},
      {"a run file without Server", [](conf::ServerConfig& c) { c = conf::ServerConfig{}; },
       refused + "SendStateDataInterval is 0, not a positive number of milliseconds; "
                 "SessionHeartbeatInterval is 0, "
                 "not a positive number of seconds; SendMainArmJointInterval is 0, not a positive number of "
                 "milliseconds"},
      {"thresholds at zero",
       [](conf::ServerConfig& c) {
         // AllowDelay and HeartNotRecvAllow are thresholds, not periods, so zero values still let
         // the stream in.
         c.AllowDelay = 0;
         c.HeartNotRecvAllow = 0;
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.arrange(h.config);
    // Non-default state that a refused stream must leave exactly as it was.
    h.bridge->StateData().Update([](arm_control::StateData& d) {
      d.set_server_state(arm_control::automatic);
      d.mutable_abnormal_message()->set_error_code("101300033");
    });
    teleop::RobotArmControlServer server(h.MakeSeams());
    StreamRun run(server);
    // An admitted case only needs to show that the stream sets up and ends normally.
    if (c.want.empty()) {
      ASSERT_TRUE(h.Settle());
      EXPECT_TRUE(run.End().ok());
      continue;
    }
    // The refusal is logged at ERROR before Wait returns it.
    ASSERT_TRUE(Logs::WaitFor("ERROR", c.want));
    const core::Status status = run.Wait();
    EXPECT_EQ(status.code(), core::Code::kFailedPrecondition);
    EXPECT_EQ(status.message(), c.want);
    // Apart from the entry line, the refusal is the only log line written.
    EXPECT_EQ(Logs::LevelLines(), (std::vector<std::string>{"INFO inter ArmTeleStream", "ERROR " + c.want}));
    // No slot, no topics, no session-state stream to the cloud, no push, no stop signal, and the
    // state as it was.
    EXPECT_EQ(h.bridge->ServingCount().load(), 0);
    EXPECT_TRUE(h.bridge->Calls().empty());
    EXPECT_EQ(h.client->last(), nullptr);
    EXPECT_TRUE(run.stream.Sent().empty());
    EXPECT_EQ(run.stream.recv_calls(), 0);
    EXPECT_EQ(h.stop_requests.load(), 0);
    const arm_control::StateData d = h.bridge->StateData().Snapshot();
    EXPECT_EQ(d.server_state(), arm_control::automatic);
    EXPECT_EQ(d.abnormal_message().error_code(), "101300033");
  }
}

// Every message type is routed: an ack feeds only the round-trip window, a heart beat and an
// unknown type are answered without touching the bridge, a state switch changes the shared state,
// and lower_hook reaches the servo topic.
TEST(RoutingTest, EachMessageReachesItsWorker) {
  Harness h;
  // Starting from tele_idle makes the later switch to manual_idle visible in the shared state.
  h.bridge->StateData().SetServerState(arm_control::tele_idle);
  Served s(h);
  ASSERT_TRUE(h.Settle());

  // An acknowledgement is never executed, whatever its type: it only feeds the round-trip window.
  ArmTele ack = h.Msg(arm_control::pose_data, 1);
  ack.mutable_ack()->set_count(1);
  s.stream().Deliver(ack);
  ASSERT_TRUE(Logs::WaitFor("DEBUG", "average rtt from server to client is 1714979289000"));

  s.stream().Deliver(h.Msg(arm_control::heart_beat, 2));
  ASSERT_TRUE(s.stream().WaitReplies(1));
  ArmTele switch_state = h.Msg(arm_control::switch_state, 3);
  switch_state.mutable_req_massage()->set_control_state(arm_control::manual_idle);
  s.stream().Deliver(switch_state);
  ASSERT_TRUE(s.stream().WaitReplies(2));
  s.stream().Deliver(h.Msg(arm_control::lower_hook, 4));
  ASSERT_TRUE(s.stream().WaitReplies(3));
  // An unknown control type is still acknowledged; it appears among the replies with count 5.
  s.stream().Deliver(h.Msg(static_cast<arm_control::ControlType>(42), 5));
  ASSERT_TRUE(s.stream().WaitReplies(4));

  const std::vector<ArmTele> replies = s.stream().Replies();
  std::vector<std::int64_t> counts;
  for (const ArmTele& r : replies) {
    counts.push_back(r.ack().count());
    EXPECT_TRUE(r.ack().result());
    // Every reply is stamped with the fake clock's wall time.
    EXPECT_EQ(r.ack().timestamp().seconds(), FakeClock::kStart.count());
  }
  // The replies are in delivery order, and the ack's count 1 is missing.
  EXPECT_EQ(counts, (std::vector<std::int64_t>{2, 3, 4, 5}));
  // Only lower_hook produces a bridge call. The heart beat, the state switch and the unknown type
  // leave no trace there.
  EXPECT_EQ(h.bridge->Calls(), (std::vector<std::string>{"RequireTopic", "SendServoCtrlTopic(11)"}));
  EXPECT_EQ(h.bridge->StateData().ServerState(), arm_control::manual_idle);
  EXPECT_TRUE(s.run->End().ok());
  // The session token must never be written to any log.
  EXPECT_EQ(Logs::CountContaining("SECRET"), 0);
}

TEST(TokenTest, OnlyTheStoredTokenIsAccepted) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;     // absent: no session was ever started
    std::optional<std::string> presented;  // absent: no token; "-": no header at all
    bool accepted;
  };
  const Case cases[] = {
      {"the stored token", "SECRET-TOKEN-16B", "SECRET-TOKEN-16B", true},
      {"another token", "SECRET-TOKEN-16B", "OTHER-TOKEN-16BY", false},
      {"no token", "SECRET-TOKEN-16B", std::nullopt, false},
      {"no session and no token", std::nullopt, std::nullopt, false},
      {"no session and no header", std::nullopt, "-", false},
      {"no session and an empty token", std::nullopt, "", false},
      {"an empty stored token and no token", "", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // A fresh, empty store replaces the harness's, so that each case decides alone whether a
    // session and token exist.
    h.sessions = std::make_shared<session::SessionStore>();
    if (c.stored) {
      utils::UUID stored;
      stored.set_uuid(*c.stored);
      h.sessions->Start(h.session_id, stored);
    }
    Served s(h);
    ASSERT_TRUE(h.Settle());
    ArmTele m;
    // The "-" case sends no header at all. Every other case sends a header with count 8.
    if (c.presented != "-") m.mutable_req_header()->set_count(8);
    // A nullopt token leaves the header without a token, while "" sets a token whose value is
    // empty. Neither matches anything, and neither does an empty stored token.
    if (c.presented && c.presented != "-") m.mutable_req_header()->mutable_token()->set_uuid(*c.presented);
    m.set_control_type(arm_control::heart_beat);
    // The same message is sent twice. If accepted, both are answered; if rejected, the dispatcher
    // stops after the first and the second is never read.
    s.stream().Deliver(m);
    s.stream().Deliver(m);
    if (c.accepted) {
      ASSERT_TRUE(s.stream().WaitReplies(2));
      EXPECT_EQ(h.stop_requests.load(), 0);
    } else {
      // A rejected token raises the stop signal.
      ASSERT_TRUE(h.stopped.WaitFor(kLimit));
    }
    EXPECT_TRUE(s.run->End().ok());
    if (!c.accepted) {
      // The dispatcher stopped: the second message was never read, nothing was answered.
      EXPECT_EQ(s.stream().recv_calls(), 1);
      EXPECT_EQ(s.stream().Replies().size(), 0u);
      EXPECT_EQ(Logs::Count("ERROR", "ErrorCode: 101300018, session token check fail"), 1);
      // The dispatcher exited because of the token failure, not because the context ended, so its
      // context-done exit line never appears.
      EXPECT_EQ(Logs::Count("INFO", "stream client context done, stream Recv Exit"), 0);
    }
  }
}

// A receive error ends the dispatcher at once and raises one stop. The heart beat queued after the
// error is never read or answered.
TEST(RoutingTest, AReceiveErrorStopsTheDispatcherAndSignals) {
  Harness h;
  Served s(h);
  ASSERT_TRUE(h.Settle());
  s.stream().DeliverError(core::Error::Plain("EOF"));
  s.stream().Deliver(h.Msg(arm_control::heart_beat));
  ASSERT_TRUE(h.stopped.WaitFor(kLimit));
  EXPECT_EQ(h.stop_requests.load(), 1);
  EXPECT_EQ(Logs::Count("ERROR", "recv massage error: EOF"), 1);
  EXPECT_TRUE(s.run->End().ok());
  EXPECT_EQ(s.stream().recv_calls(), 1);
  EXPECT_EQ(s.stream().Replies().size(), 0u);
}

TEST(PushTest, PushesCarryTheCounterTheTokenAndTheState) {
  Harness h;
  // A single joint position that every push is expected to copy.
  h.bridge->StateData().Update([](arm_control::StateData& d) { d.mutable_joint_state()->add_position(0.5); });
  {
    Served s(h);
    ASSERT_TRUE(h.Settle());
    // After 99 ms nothing has been pushed, so the first push comes no earlier than 100 ms.
    h.clock->Advance(milliseconds(99));
    ASSERT_TRUE(h.Settle());
    EXPECT_EQ(s.stream().Pushes().size(), 0u);
    for (int i = 0; i < 3; ++i) {
      // The first pass adds 1 ms to reach 100, and the later passes add 100 each, so the pushes
      // happen at 100, 200 and 300 ms.
      h.clock->Advance(milliseconds(100 - (i == 0 ? 99 : 0)));
      ASSERT_TRUE(h.Settle());
    }
    const std::vector<ArmTele> pushes = s.stream().Pushes();
    ASSERT_EQ(pushes.size(), 3u);
    for (std::size_t i = 0; i < pushes.size(); ++i) {
      const ArmTele& p = pushes[i];
      // Push counts start at 0 and rise by one per push.
      EXPECT_EQ(p.req_header().count(), static_cast<std::int64_t>(i));
      EXPECT_EQ(p.req_header().token().uuid(), "SECRET-TOKEN-16B");
      EXPECT_EQ(p.req_header().timestamp().seconds(), FakeClock::kStart.count());
      // The wall seconds stay at the start value while the nanos follow the fake clock: 100000000,
      // 200000000 and 300000000 for pushes 0, 1 and 2.
      EXPECT_EQ(p.req_header().timestamp().nanos(), static_cast<std::int32_t>((100 + 100 * i) * 1000000));
      // Pushes are not acknowledgements. They carry an unknown control type and state and have no
      // ack part.
      EXPECT_EQ(p.control_type(), arm_control::unknow_control_type);
      EXPECT_EQ(p.req_massage().control_state(), arm_control::unknow_control_state);
      EXPECT_FALSE(p.has_ack());
      EXPECT_EQ(p.req_massage().state_data().joint_state().position_size(), 1);
      // position_control is present in the pushed state even though the test never set it.
      EXPECT_TRUE(p.req_massage().state_data().has_position_control());
    }
    EXPECT_TRUE(s.run->End().ok());
  }
  // The counter goes on in the next stream; without a stored session the token is absent.
  h.sessions = std::make_shared<session::SessionStore>();
  Served next(h);
  ASSERT_TRUE(h.Settle());
  h.clock->Advance(milliseconds(100));
  ASSERT_TRUE(next.stream().WaitPushes(1));
  // The push counter lives on after the stream ends: the next stream's first push carries count 3,
  // following 0, 1 and 2.
  EXPECT_EQ(next.stream().Pushes()[0].req_header().count(), 3);
  EXPECT_FALSE(next.stream().Pushes()[0].req_header().has_token());
  EXPECT_TRUE(next.run->End().ok());
}

// The first push carries an abnormal condition, and the next push carries an empty but present
// abnormal message. Pushing a condition therefore consumes it.
TEST(PushTest, AnAbnormalConditionIsPushedExactlyOnce) {
  Harness h;
  Served s(h);
  ASSERT_TRUE(h.Settle());
  arm_control::AbnormalMessage kicked;
  kicked.set_error_code("101300033");
  kicked.set_error_massage("Session kicked out");
  h.bridge->StateData().SetAbnormal(kicked);
  for (int i = 0; i < 2; ++i) {
    h.clock->Advance(milliseconds(100));
    ASSERT_TRUE(h.Settle());
  }
  const std::vector<ArmTele> pushes = s.stream().Pushes();
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0].req_massage().state_data().abnormal_message().error_massage(), "Session kicked out");
  EXPECT_TRUE(pushes[1].req_massage().state_data().has_abnormal_message());
  EXPECT_EQ(pushes[1].req_massage().state_data().abnormal_message().ByteSizeLong(), 0u);
  EXPECT_TRUE(s.run->End().ok());
}

// A condition written during the first push's send must not be wiped when that push consumes the
// condition it took. It has to reach the second push.
TEST(PushTest, AConditionWrittenWhileAPushIsUnderWayIsNotLost) {
  Harness h;
  // Written while the first push is being sent: after its copy was taken, before any later one.
  std::atomic<bool> written{false};
  Served s(h, [&](FakeTeleStream& stream) {
    stream.on_send = [&](const ArmTele& m) -> core::Status {
      // has_ack filters out replies so that only pushes trigger the write, and exchange makes sure
      // the write happens only once.
      if (!m.has_ack() && !written.exchange(true)) {
        arm_control::AbnormalMessage slave;
        slave.set_error_code("102800001");
        slave.set_error_massage("slave arm abnormal");
        h.bridge->StateData().SetAbnormal(slave);
      }
      return {};
    };
  });
  ASSERT_TRUE(h.Settle());
  for (int i = 0; i < 2; ++i) {
    h.clock->Advance(milliseconds(100));
    ASSERT_TRUE(h.Settle());
  }
  const std::vector<ArmTele> pushes = s.stream().Pushes();
  ASSERT_EQ(pushes.size(), 2u);
  // The first push took its copy before the write, so its abnormal message is still empty.
  EXPECT_EQ(pushes[0].req_massage().state_data().abnormal_message().ByteSizeLong(), 0u);
  EXPECT_EQ(pushes[1].req_massage().state_data().abnormal_message().error_massage(), "slave arm abnormal");
  EXPECT_TRUE(s.run->End().ok());
}

// The push with count 0 fails. It is logged, and the next push carries count 1, so the failed push
// still used up its number.
TEST(PushTest, AFailedPushIsLoggedAndConsumesItsCount) {
  Harness h;
  Served s(h, [](FakeTeleStream& stream) {
    stream.on_send = [](const ArmTele& m) -> core::Status {
      if (!m.has_ack() && m.req_header().count() == 0) return core::Error::Plain("stream closed");
      return {};
    };
  });
  ASSERT_TRUE(h.Settle());
  for (int i = 0; i < 2; ++i) {
    h.clock->Advance(milliseconds(100));
    ASSERT_TRUE(h.Settle());
  }
  // Pushes() holds only the push that went through; the failed send is not recorded.
  ASSERT_EQ(s.stream().Pushes().size(), 1u);
  EXPECT_EQ(s.stream().Pushes()[0].req_header().count(), 1);
  EXPECT_EQ(Logs::Count("ERROR", "send data state err: stream closed"), 1);
  EXPECT_TRUE(s.run->End().ok());
}

// Ending a stream after a start runs the arm-safe sequence, then releases the topics, resets the
// shared state, closes the session-state stream, queues one stop and stops every worker.
TEST(EndTest, TheEndResetsReleasesSignalsAndMakesTheArmSafe) {
  Harness h;
  Served s(h);
  ASSERT_TRUE(h.Settle());
  // A start makes the end run the arm-safe sequence.
  s.stream().Deliver(h.Msg(arm_control::start_tele_control, 1));
  ASSERT_TRUE(s.stream().WaitReplies(1));
  // Non-default values that the end must reset. model 1 is also what the arm-safe sequence sees
  // before the reset.
  h.bridge->StateData().Update([](arm_control::StateData& d) {
    d.set_server_state(arm_control::manual_idle);
    d.mutable_abnormal_message()->set_error_massage("slave arm abnormal");
    d.mutable_slave_arm_state()->set_model(1);
    d.mutable_slave_arm_state()->set_lock(true);
  });
  // Removes the set-up and start calls so that only the end's calls are compared.
  h.bridge->ClearCalls();
  // Both receivers wait for their next message when the stream ends.
  ASSERT_TRUE(s.stream().WaitRecvCalls(2));
  ASSERT_TRUE(h.client->last()->WaitRecvCalls(1));

  EXPECT_TRUE(s.run->End().ok());
  // The arm-safe sequence still saw the slave arm in real-time mode; the topics go afterwards.
  std::vector<std::string> want = {"SwitchModel(false)",       "CancelAutoTask",
                                   "StopArmControl",           "SendServoMotorCtrlTopic(14)",
                                   "SendServoCtrlTopic(12)",   "SendSuctionCupActionTopic(false)",
                                   "OpenForceFeedback(false)", "ReleaseTopic"};
  EXPECT_EQ(h.bridge->Calls(), want);
  const arm_control::StateData d = h.bridge->StateData().Snapshot();
  EXPECT_EQ(d.server_state(), arm_control::unknow_control_state);
  EXPECT_TRUE(d.has_abnormal_message());
  EXPECT_EQ(d.abnormal_message().ByteSizeLong(), 0u);
  EXPECT_TRUE(d.has_slave_arm_state());
  EXPECT_EQ(d.slave_arm_state().ByteSizeLong(), 0u);
  EXPECT_EQ(h.bridge->ServingCount().load(), 0);
  // The end closes the session-state call to the cloud.
  EXPECT_TRUE(h.client->last()->closed());
  EXPECT_EQ(h.stop_queue.size(), 1u);
  // Each worker logs its exit exactly once.
  for (const char* text :
       {"close topic data stream", "stream client context done, session Send close",
        "stream client context done, heart test close", "stream client context done, stream heartMsg Exit",
        "stream client context done, stream immediateReqMsg Exit",
        "stream client context done, stream reqMsg Exit",
        "stream client context done, ControlState_manual_idle push armjoint Exit",
        "stream client context done, stream rspMsg Exit", "stream client context done, session Recv close"}) {
    EXPECT_EQ(Logs::Count("INFO", text), 1) << text;
  }
  // Both receivers are released by the cancelled context and report it as an error.
  EXPECT_EQ(Logs::Count("ERROR", "recv massage error: context canceled"), 1);
  EXPECT_EQ(Logs::Count("ERROR", "session close, err: context canceled"), 1);
}

// The arm-safe sequence runs once per start that has not already been followed by one. Two starts
// give one run; a stop runs it and the end runs it again; no start gives none.
// SendSuctionCupActionTopic(false) is counted to see it.
TEST(EndTest, TheSequenceRunsOnceForStartsAndAgainAfterAStop) {
  struct Case {
    const char* name;
    std::vector<arm_control::ControlType> commands;
    int want;
  };
  const Case cases[] = {
      {"two starts, then the end", {arm_control::start_tele_control, arm_control::start_tele_control}, 1},
      {"start, stop, then the end", {arm_control::start_tele_control, arm_control::stop_tele_control}, 2},
      {"no start", {arm_control::lower_hook}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    Served s(h);
    ASSERT_TRUE(h.Settle());
    for (auto t : c.commands) s.stream().Deliver(h.Msg(t));
    ASSERT_TRUE(s.stream().WaitReplies(c.commands.size()));
    EXPECT_TRUE(s.run->End().ok());
    EXPECT_EQ(h.bridge->CountCalls("SendSuctionCupActionTopic(false)"), c.want);
  }
}

// A start whose StartArmControl call is still waiting when the stream ends. The later outcome
// decides the sequence: a success or an error still runs it, a refusal does not.
TEST(EndTest, AStartStillWaitingForTheArmWhenTheStreamEndsIsSettledByTheTaskCentre) {
  struct Case {
    const char* name;
    Outcome answer;
    int want_sequences;
  };
  const Case cases[] = {
      {"started", Outcome::Ok(), 1},
      {"no answer within the call timeout",
       Outcome::Error("no answer from /do_task within 10000 ms: context deadline exceeded"), 1},
      {"refused", Outcome::Refused("center: arm not ready"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    core::Event asked;
    core::Event answer;
    h.bridge->on_call = [&](const std::string& call, const core::ContextPtr* ctx) {
      if (call != "StartArmControl") return;
      // Tells the test that the start has reached the bridge, then holds the call until the test
      // lets the answer through.
      asked.Notify();
      (void)answer.WaitFor(kLimit);
      // As the process's bridge does, a call whose context ended meanwhile fails with its error.
      h.bridge->Set(call, (*ctx)->Done() ? Outcome::Error((*ctx)->Err()->message()) : c.answer);
    };
    Served s(h);
    ASSERT_TRUE(h.Settle());
    s.stream().Deliver(h.Msg(arm_control::start_tele_control));
    ASSERT_TRUE(asked.WaitFor(kLimit));
    // Ends the stream while StartArmControl is still held.
    s.stream().Cancel();
    ASSERT_TRUE(Logs::WaitFor("INFO", "close topic data stream"));
    // The test waits for the topic close logged above before letting the answer through.
    answer.Notify();  // the task centre answers only after the stream has ended
    EXPECT_TRUE(s.run->Wait().ok());
    EXPECT_EQ(h.bridge->CountCalls("StopArmControl"), c.want_sequences);
    EXPECT_EQ(h.bridge->CountCalls("OpenForceFeedback(false)"), c.want_sequences);
  }
}

// A state switch whose bridge call is still running when the stream ends. Its success arrives late
// and must not overwrite the reset state.
TEST(EndTest, ACommandStillInACallWhenTheStreamEndsCannotChangeTheStateAfterTheReset) {
  Harness h;
  h.bridge->SetModel(1);
  core::Event entered;
  core::Event released;
  h.bridge->on_call = [&](const std::string& call, const core::ContextPtr* ctx) {
    if (call == "ReleaseTopic") released.Notify();
    // Only a SwitchModel(false) call made under a live context is held; every other call passes at
    // once.
    if (call != "SwitchModel(false)" || ctx == nullptr || (*ctx)->Done()) return;
    entered.Notify();
    // The answer, a success, comes only after the stream has ended, and as late as the reset lets
    // it: the bounded wait is how the test sees that the reset does not come first.
    (*ctx)->Wait();
    (void)released.WaitFor(milliseconds(300));
  };
  Served s(h);
  ASSERT_TRUE(h.Settle());
  ArmTele m = h.Msg(arm_control::switch_state);
  // The switch aims at automatic, which must not appear in the final state.
  m.mutable_req_massage()->set_control_state(arm_control::automatic);
  s.stream().Deliver(m);
  ASSERT_TRUE(entered.WaitFor(kLimit));
  EXPECT_TRUE(s.run->End().ok());
  EXPECT_EQ(h.bridge->StateData().ServerState(), arm_control::unknow_control_state);
}

TEST(EndTest, TheNextStreamWaitsForTheArmSafeSequenceOfTheLast) {
  Harness h;
  core::Event in_sequence;
  core::Event next_subscribed;
  h.bridge->on_call = [&](const std::string& call, const core::ContextPtr* ctx) {
    // A RequireTopic after the sequence began belongs to the second stream.
    if (call == "RequireTopic" && in_sequence.IsSet()) next_subscribed.Notify();
    // The first CancelAutoTask with a context marks the start of the first stream's arm-safe
    // sequence.
    if (call == "CancelAutoTask" && ctx != nullptr && !in_sequence.IsSet()) {
      in_sequence.Notify();
      // Give the next stream every chance to start while the arm is still being made safe. It must
      // not: the bounded wait is how the test sees that it doesn't.
      (void)next_subscribed.WaitFor(milliseconds(300));
    }
  };
  teleop::RobotArmControlServer server(h.MakeSeams());
  auto first = std::make_unique<StreamRun>(server);
  ASSERT_TRUE(h.Settle());
  first->stream.Deliver(h.Msg(arm_control::start_tele_control));
  ASSERT_TRUE(first->stream.WaitReplies(1));
  first->stream.Cancel();
  ASSERT_TRUE(in_sequence.WaitFor(kLimit));
  ASSERT_TRUE(Logs::WaitFor("INFO", "close topic data stream"));  // the slot counts no stream now
  // The second stream is started while the first is still in its arm-safe sequence.
  StreamRun second(server);
  EXPECT_TRUE(first->Wait().ok());
  ASSERT_TRUE(h.Settle());

  const std::vector<std::string> calls = h.bridge->Calls();
  // The second RequireTopic must come after both the end of the sequence and the release of the
  // first stream's topics.
  const int next_require = IndexOf(calls, "RequireTopic", 2);
  ASSERT_GE(next_require, 0);
  EXPECT_LT(IndexOf(calls, "OpenForceFeedback(false)"), next_require);
  EXPECT_LT(IndexOf(calls, "ReleaseTopic"), next_require);
  EXPECT_TRUE(second.End().ok());
}

TEST(EndTest, ASessionStopWhileTheArmIsMadeSafeReachesTheNextStreamsFirstPush) {
  Harness h;
  // Built on the harness's store and state. The aliasing shared_ptr shares ownership of the bridge
  // while pointing at its StateData. The stop signal and wait are no-ops.
  session::ArmControlSessionService sessions({
      .sessions = h.sessions,
      .state = std::shared_ptr<armstate::SharedState>(h.bridge, &h.bridge->StateData()),
      .send_stop_signal = [] {},
      .wait = [](std::chrono::milliseconds) {},
  });
  // The cloud stops the session while the arm-safe sequence of the ending stream waits for the
  // task centre: no stream is open then.
  h.bridge->on_call = [&](const std::string& call, const core::ContextPtr*) {
    if (call != "StopArmControl") return;
    // Makes sure the stopped session finds no open stream.
    EXPECT_TRUE(Logs::WaitFor("INFO", "close topic data stream"));
    session_manage::StopArmControlSessionWithTokenReq stop;
    *stop.mutable_token() = h.token;
    EXPECT_TRUE(sessions.StopArmControlSessionWithToken(core::Context::Background(), stop).ok());
  };
  teleop::RobotArmControlServer server(h.MakeSeams());
  {
    StreamRun first(server);
    ASSERT_TRUE(h.Settle());
    first.stream.Deliver(h.Msg(arm_control::start_tele_control));
    ASSERT_TRUE(first.stream.WaitReplies(1));
    EXPECT_TRUE(first.End().ok());
  }
  // Only the first stream ran the arm-safe sequence.
  ASSERT_EQ(h.bridge->CountCalls("StopArmControl"), 1);

  StreamRun next(server);
  ASSERT_TRUE(h.Settle());
  for (int i = 0; i < 2; ++i) {
    h.clock->Advance(milliseconds(100));
    ASSERT_TRUE(h.Settle());
  }
  const std::vector<ArmTele> pushes = next.stream.Pushes();
  ASSERT_EQ(pushes.size(), 2u);
  // The next stream's first push delivers the kicked-out condition recorded while no stream was
  // open, and the second push finds it consumed.
  EXPECT_EQ(pushes[0].req_massage().state_data().abnormal_message().error_code(), "101300033");
  EXPECT_EQ(pushes[0].req_massage().state_data().abnormal_message().error_massage(), "Session kicked out");
  EXPECT_EQ(pushes[1].req_massage().state_data().abnormal_message().ByteSizeLong(), 0u);
  EXPECT_TRUE(next.End().ok());
}

// End must return even when the dispatcher is blocked putting a heart beat into the replier's full
// queue.
TEST(EndTest, AFullQueueDoesNotHoldTheDispatcherAfterTheEnd) {
  Harness h;
  core::Event replier_blocked;
  // The heart-beat replier hangs in its first send until the stream ends, so its queue fills up and
  // the dispatcher waits to put the next beat.
  Served s(h, [&](FakeTeleStream& stream) {
    stream.on_send = [&](const ArmTele& m) -> core::Status {
      if (m.has_ack() && !replier_blocked.IsSet()) {
        replier_blocked.Notify();
        // Holds the first reply until the stream's context ends.
        stream.Context()->Wait();
      }
      return {};
    };
  });
  ASSERT_TRUE(h.Settle());
  constexpr int kBeats = 1 + 100 + 1;
  for (int i = 0; i < kBeats; ++i) s.stream().Deliver(h.Msg(arm_control::heart_beat, i));
  ASSERT_TRUE(replier_blocked.WaitFor(kLimit));
  // Every beat has been read, so the dispatcher is now waiting on the full queue when End is
  // called.
  ASSERT_TRUE(s.stream().WaitRecvCalls(kBeats));
  EXPECT_TRUE(s.run->End().ok());
}

// A cancel is handled while an automatic task's call is still running. The task's call waits for
// the cancel's reply, so the cancel is answered first.
TEST(EndTest, ACancelIsCarriedOutWhileAnAutomaticTaskRuns) {
  Harness h;
  h.bridge->StateData().SetServerState(arm_control::automatic);
  Served s(h, [&](FakeTeleStream& stream) {
    // The task ends only once the cancel has been answered.
    h.bridge->on_call = [&](const std::string& call, const core::ContextPtr*) {
      // Keeps DoAutoTask(1) from returning until one reply, the cancel's, has been sent.
      if (call == "DoAutoTask(1)") (void)stream.WaitReplies(1);
    };
  });
  ASSERT_TRUE(h.Settle());
  ArmTele task = h.Msg(arm_control::automatic_control, 1);
  task.mutable_req_massage()->set_automatic_dress_change(arm_control::Cloth_1);
  s.stream().Deliver(task);
  s.stream().Deliver(h.Msg(arm_control::cancel_task, 2));
  ASSERT_TRUE(s.stream().WaitReplies(2));
  const std::vector<ArmTele> replies = s.stream().Replies();
  // The cancel (count 2) is answered before the task (count 1).
  EXPECT_EQ(replies[0].ack().count(), 2);
  EXPECT_EQ(replies[1].ack().count(), 1);
  EXPECT_EQ(h.bridge->Calls(), (std::vector<std::string>{"RequireTopic", "CancelAutoTask", "DoAutoTask(1)"}));
  EXPECT_TRUE(s.run->End().ok());
}

// The shapes of the generated handler's typed stream and of the generated session-management client.
struct TypedStream {
  core::ContextPtr ctx;
  const core::ContextPtr& Context() const { return ctx; }
  core::Status Send(const ArmTele&) { return {}; }
  // Always fails with EOF, so the stream's receiver ends with its first read.
  core::Result<ArmTele> Recv() { return core::Error::Plain("EOF"); }
};

struct GeneratedCall {
  core::Status Send(const session_manage::UpdateSessionStateReq&) { return {}; }
  core::Result<session_manage::UpdateSessionStateResp> Recv() { return core::Error::Plain("EOF"); }
  // Signals the shared event so the test can tell the send side was closed.
  core::Status CloseSend() {
    closed->Notify();
    return {};
  }
  std::shared_ptr<core::Event> closed;
};

// Records the context each call is opened with and gives every call it creates the same closed
// event.
struct GeneratedClient {
  core::Result<std::unique_ptr<GeneratedCall>> UpdateSessionState(const core::ContextPtr& ctx) {
    opened_with = ctx;
    return std::make_unique<GeneratedCall>(GeneratedCall{closed});
  }
  core::ContextPtr opened_with;
  std::shared_ptr<core::Event> closed = std::make_shared<core::Event>();
};

TEST(AdapterTest, TheTypedStreamAndTheGeneratedClientPlugIn) {
  Harness h;
  auto generated = std::make_shared<GeneratedClient>();
  auto seams = std::make_shared<teleop::Seams>(*h.MakeSeams());
  // Replaces the harness's session client with the adapter built around the generated client.
  seams->session_client = [c = std::make_shared<teleop::SessionStateClientOf<GeneratedClient>>(generated)] {
    return c;
  };
  teleop::RobotArmControlServer server(seams);
  // The test owns the stream's context so it can end the stream itself.
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  TypedStream typed{ctx};
  core::Status result;
  // ArmTeleStream blocks until the stream ends, so it runs on its own thread.
  core::Thread call([&] { result = server.ArmTeleStream(typed); });
  ASSERT_TRUE(h.WaitStopRequests(2));  // the receive errors of the typed stream and of the session call
  // Cancelling the context ends the stream, which lets the thread finish before Stop.
  cancel();
  call.Stop();
  EXPECT_TRUE(result.ok());
  // The session call is opened with the stream's own context and closed when the stream ends.
  EXPECT_EQ(generated->opened_with, ctx);
  EXPECT_TRUE(generated->closed->IsSet());
  EXPECT_EQ(Logs::Count("ERROR", "recv massage error: EOF"), 1);
  EXPECT_EQ(Logs::Count("ERROR", "session close, err: EOF"), 1);
}

}  // namespace
}  // namespace teleop_test
