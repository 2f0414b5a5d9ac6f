// The commands of one stream with the bridge replaced: control-state gates, switch rules, every
// command's bridge calls, replies and records, and the arm-safe sequence.
#include "teleop/commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "harness.h"

namespace teleop_test {
namespace {

using arm_control::ArmTele;
using arm_control::ControlState;
using arm_control::ControlType;
using Calls = std::vector<std::string>;

// One stream's worth of state: a Harness whose fake bridge records calls and holds the server
// state, and a Commands built over the harness's seams with a background context. Members are
// initialised in declaration order, so seams and ctx exist before commands uses them.
struct Fixture {
  Harness h;
  std::shared_ptr<const teleop::Seams> seams = h.MakeSeams();
  core::ContextPtr ctx = core::Context::Background();
  teleop::Commands commands{*seams, ctx};

  // The server state lives in the bridge's StateData rather than in Commands, so a second Commands
  // built from the same seams sees the same state.
  void SetState(ControlState s) { h.bridge->StateData().SetServerState(s); }
  ControlState State() { return h.bridge->StateData().ServerState(); }
  // Through the worker the dispatcher would give it to.
  ArmTele Handle(const ArmTele& m) {
    const ControlType t = m.control_type();
    // stop_tele_control takes the Command path, which lets a later test run a switch on Immediate
    // while a stop is still under way.
    if (t == arm_control::switch_state || t == arm_control::lock_slave_arm || t == arm_control::cancel_task) {
      return commands.Immediate(m);
    }
    return commands.Command(m);
  }
};

// Takes the message by value, so a base message from Msg can be reused; the callback edits the
// req_massage body, creating it if absent.
ArmTele With(ArmTele m, const std::function<void(arm_control::ReqMassage&)>& body) {
  body(*m.mutable_req_massage());
  return m;
}

// Each case sends a command in the wrong state, then again in the state it needs. The refusal
// names both states, prints a state outside the enumeration as its number, and echoes the header's
// count.
TEST(CommandsTest, StateGatesRefuseWithoutCallingTheArm) {
  struct Case {
    ControlType type;
    ControlState required;
    ControlState current;
    std::string want_error;
  };
  const Case cases[] = {
      {arm_control::pose_data, arm_control::manual_control, arm_control::tele_idle,
       "not in manual_control state, current server state is tele_idle"},
      {arm_control::jog_move, arm_control::tele_idle, arm_control::manual_idle,
       "not in tele_idle state, current server state is manual_idle"},
      {arm_control::automatic_control, arm_control::automatic, arm_control::unknow_control_state,
       "not in automatic state, current server state is unknow_control_state"},
      {arm_control::cancel_task, arm_control::automatic, static_cast<ControlState>(42),
       "not in automatic state, current server state is 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(arm_control::ControlType_Name(c.type));
    Fixture f;
    f.SetState(c.current);
    // Seeded so the check below can show that a refused pose_data leaves the remembered joints
    // alone.
    f.h.process->LastMainArmJointLocked() = std::vector<double>{9};
    // The jog body with controltype 0 rides on every message; for jog_move it makes the permitted
    // call a single joint jog.
    ArmTele m = With(f.h.Msg(c.type, 31),
                     [](arm_control::ReqMassage& b) { b.mutable_jog_move()->set_controltype(0); });
    const ArmTele reply = f.Handle(m);
    EXPECT_FALSE(reply.ack().result());
    EXPECT_EQ(reply.ack().errormsg(), c.want_error);
    EXPECT_EQ(reply.ack().count(), 31);
    EXPECT_EQ(f.h.bridge->Calls(), Calls{});
    EXPECT_EQ(f.h.process->LastMainArmJointLocked(), std::vector<double>{9});
    EXPECT_EQ(f.State(), c.current);

    // In the required state the command goes through.
    f.SetState(c.required);
    // The same Fixture in the required state lets the same message through, which shows the
    // earlier refusal came from the state gate alone.
    EXPECT_TRUE(f.Handle(m).ack().result());
    EXPECT_EQ(f.h.bridge->Calls().size(), 1u);
  }
}

// Each case starts from synchronize, sets the arm's model and any call outcomes, then asks to
// switch. Entering manual_control calls SwitchModel(true) only from model 0. Leaving it calls
// SwitchModel(false) then OpenForceFeedback(false) only from model 1. Any failing call keeps the
// old state and logs one error line.
TEST(CommandsTest, SwitchRules) {
  struct Case {
    const char* name;
    std::optional<ControlState> requested;  // absent: no body
    std::uint32_t model;
    std::map<std::string, Outcome> outcomes;
    Calls want_calls;
    bool want_result;
    std::string want_error;
    ControlState want_state;
    std::string want_info;  // besides "recv msg ..."
    std::string want_error_line;
  };
  // A state no case asks for, so a kept state cannot pass for a successful switch.
  const ControlState before = arm_control::synchronize;
  // Where SwitchModel(false) is refused, OpenForceFeedback(false) still runs, but its own error
  // "x" is neither answered nor logged: the reply carries the first failure.
  const Case cases[] = {
      {"manual idle needs no call",
       arm_control::manual_idle,
       1,
       {},
       {},
       true,
       "",
       arm_control::manual_idle,
       "",
       ""},
      {"manual control from model 0 enters real-time mode",
       arm_control::manual_control,
       0,
       {},
       {"SwitchModel(true)"},
       true,
       "",
       arm_control::manual_control,
       "",
       ""},
      {"manual control in model 1 makes no call",
       arm_control::manual_control,
       1,
       {},
       {},
       true,
       "",
       arm_control::manual_control,
       "recv msg ControlType_switch_state to manual control, but arm-control is in 1 state",
       ""},
      {"a failing real-time switch keeps the state",
       arm_control::manual_control,
       0,
       {{"SwitchModel(true)", Outcome::Error("canfd timeout")}},
       {"SwitchModel(true)"},
       false,
       "canfd timeout",
       before,
       "",
       "ErrorCode: 101300020, switch model error message is canfd timeout"},
      {"tele idle from model 1 leaves real-time mode and force feedback",
       arm_control::tele_idle,
       1,
       {},
       {"SwitchModel(false)", "OpenForceFeedback(false)"},
       true,
       "",
       arm_control::tele_idle,
       "",
       ""},
      {"a refused switch still switches force feedback off",
       arm_control::tele_idle,
       1,
       {{"SwitchModel(false)", Outcome::Refused("arm busy")},
        {"OpenForceFeedback(false)", Outcome::Error("x")}},
       {"SwitchModel(false)", "OpenForceFeedback(false)"},
       false,
       "arm busy",
       before,
       "",
       "ErrorCode: 101300020, switch model error message is arm busy"},
      {"a failed force-feedback switch-off keeps the state",
       arm_control::tele_idle,
       1,
       {{"OpenForceFeedback(false)", Outcome::Error("no answer from force feedback")}},
       {"SwitchModel(false)", "OpenForceFeedback(false)"},
       false,
       "no answer from force feedback",
       before,
       "",
       "ErrorCode: 101300020, switch model error message is no answer from force feedback"},
      {"a refused force-feedback switch-off keeps the state",
       arm_control::automatic,
       1,
       {{"OpenForceFeedback(false)", Outcome::Refused("feedback busy")}},
       {"SwitchModel(false)", "OpenForceFeedback(false)"},
       false,
       "feedback busy",
       before,
       "",
       "ErrorCode: 101300020, switch model error message is feedback busy"},
      {"automatic in model 0 makes no call",
       arm_control::automatic,
       0,
       {},
       {},
       true,
       "",
       arm_control::automatic,
       "recv msg ControlType_switch_state to automatic , but arm-control is in 0 state",
       ""},
      {"a number outside the enumeration is stored",
       static_cast<ControlState>(42),
       1,
       {},
       {},
       true,
       "",
       static_cast<ControlState>(42),
       "",
       ""},
      {"no body requests the unknown state",
       std::nullopt,
       1,
       {},
       {},
       true,
       "",
       arm_control::unknow_control_state,
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.SetState(before);
    f.h.bridge->SetModel(c.model);
    // Outcomes are keyed by the call's recorded text; calls without one succeed.
    for (const auto& [call, outcome] : c.outcomes) f.h.bridge->Set(call, outcome);
    ArmTele m = f.h.Msg(arm_control::switch_state);
    // Without a requested state no body is created, and the switch goes to unknow_control_state.
    if (c.requested) m.mutable_req_massage()->set_control_state(*c.requested);

    const ArmTele reply = f.Handle(m);
    EXPECT_EQ(f.h.bridge->Calls(), c.want_calls);
    EXPECT_EQ(reply.ack().result(), c.want_result);
    EXPECT_EQ(reply.ack().errormsg(), c.want_error);
    EXPECT_EQ(f.State(), c.want_state);
    // Each handled message logs its received form exactly once.
    EXPECT_EQ(Logs::CountContaining("recv msg req_header"), 1);
    if (!c.want_info.empty()) {
      EXPECT_EQ(Logs::Count("INFO", c.want_info), 1);
    }
    if (!c.want_error_line.empty()) {
      EXPECT_EQ(Logs::Count("ERROR", c.want_error_line), 1);
    }
    // An ErrorCode line appears only when the switch failed, and at most once even when two calls
    // failed.
    EXPECT_EQ(Logs::CountContaining("ErrorCode"), c.want_error_line.empty() ? 0 : 1);
  }
}

// Leaving manual_control in model 1 with the switch-off refused keeps the state. Once the arm
// accepts, the retried switch repeats both calls, not just the switch-off, and only then reaches
// automatic.
TEST(CommandsTest, ASwitchRetriedAfterAFailedForceFeedbackSwitchOffRunsBothCallsAgain) {
  Fixture f;
  f.SetState(arm_control::manual_control);
  f.h.bridge->SetModel(1);
  f.h.bridge->Set("OpenForceFeedback(false)", Outcome::Refused("feedback busy"));
  ArmTele m = f.h.Msg(arm_control::switch_state);
  m.mutable_req_massage()->set_control_state(arm_control::automatic);
  EXPECT_FALSE(f.Handle(m).ack().result());
  EXPECT_EQ(f.State(), arm_control::manual_control);

  f.h.bridge->Set("OpenForceFeedback(false)", Outcome::Ok());
  EXPECT_TRUE(f.Handle(m).ack().result());
  EXPECT_EQ(f.State(), arm_control::automatic);
  EXPECT_EQ(f.h.bridge->Calls(), (Calls{"SwitchModel(false)", "OpenForceFeedback(false)",
                                        "SwitchModel(false)", "OpenForceFeedback(false)"}));
}

// A real arm reports model 0 as soon as it has left real-time mode, its force feedback still on: a
// force-feedback switch-off that failed, whoever asked for it, owes the arm that switch-off until one
// succeeds, in this stream or a later one.
TEST(CommandsTest, AForceFeedbackSwitchOffStillOwedIsAskedForAgain) {
  // Sends open_force_feedback through Command with the given flag, discarding the reply.
  auto command = [](teleop::Commands& commands, const Harness& h, ControlType t, bool open) {
    (void)commands.Command(
        With(h.Msg(t), [open](arm_control::ReqMassage& b) { b.set_open_force_feedback(open); }));
  };
  auto switch_to = [](const Harness& h, ControlState to) {
    return With(h.Msg(arm_control::switch_state),
                [to](arm_control::ReqMassage& b) { b.set_control_state(to); });
  };
  // Each leaves the arm out of real-time mode (model 0) with the switch-off refused.
  using Owe = std::function<void(Fixture&)>;
  // From manual_control in model 1, the switch's SwitchModel(false) drops the model to 0 because
  // the fake follows the switch, and its switch-off is refused.
  const Owe by_a_switch = [&](Fixture& f) {
    EXPECT_FALSE(f.Handle(switch_to(f.h, arm_control::automatic)).ack().result());
  };
  // The arm-safe sequence leaves real-time mode and has its switch-off refused.
  const Owe by_the_arm_safe_sequence = [](Fixture& f) { f.commands.MakeArmSafe(); };
  // The operator's own switch-off, answered with `outcome`.
  auto by_the_operator_with = [&](Outcome outcome) {
    // outcome is copied because the parameter ends with by_the_operator_with, while command is
    // captured by reference and lives through the test. A switch to tele_idle with an accepted
    // switch-off first takes the model to 0 with nothing owed. Then the operator's own switch-off
    // meets outcome, and the arm goes back to refusing for the checks that follow.
    return [&, outcome](Fixture& f) {
      f.h.bridge->Set("OpenForceFeedback(false)", Outcome::Ok());
      EXPECT_TRUE(f.Handle(switch_to(f.h, arm_control::tele_idle)).ack().result());  // nothing owed yet
      f.h.bridge->Set("OpenForceFeedback(false)", outcome);
      command(f.commands, f.h, arm_control::open_force_feedback, false);
      f.h.bridge->Set("OpenForceFeedback(false)", Outcome::Refused("feedback busy"));
    };
  };
  const Owe by_the_operator = by_the_operator_with(Outcome::Refused("feedback busy"));
  // A switch-off that got no answer, or was cut short, may not have happened either.
  const Owe by_the_arm_safe_sequence_unanswered = [](Fixture& f) {
    f.h.bridge->Set("OpenForceFeedback(false)",
                    Outcome::Error("no answer from /robot/force_feedback_open_service within 10000 ms: "
                                   "context deadline exceeded"));
    f.commands.MakeArmSafe();
    // Restores the refusal so the asking phase sees the arm still refusing.
    f.h.bridge->Set("OpenForceFeedback(false)", Outcome::Refused("feedback busy"));
  };
  struct Case {
    const char* name;
    Owe owe;
    bool asked_on_a_later_stream;  // the stream that owed it ended before the next switch
    ControlState asked_by;         // the switch that asks for it next
    bool refused_meanwhile;        // the arm still refuses the switch-off while `meanwhile` runs
    std::function<void(Fixture&)> meanwhile;
    bool later_stream;  // the retry that succeeds comes on a new stream
    Calls want_retry_calls;
  };
  // off is the lone call a switch away from manual_control makes while the switch-off is owed at
  // model 0. An empty want_retry_calls means meanwhile already paid it.
  const Calls off = {"OpenForceFeedback(false)"};
  const auto nothing = [](Fixture&) {};
  // Only a successful switch-off meanwhile, by the arm-safe sequence or the operator, settles the
  // debt. The operator switching force feedback on, or the sequence meeting another refusal,
  // leaves the retry asking again.
  const Case cases[] = {
      {"nothing meanwhile", by_a_switch, false, arm_control::automatic, false, nothing, false, off},
      {"on a later stream", by_a_switch, false, arm_control::automatic, false, nothing, true, off},
      {"the arm-safe sequence switched it off",
       by_a_switch,
       false,
       arm_control::automatic,
       false,
       [](Fixture& f) { f.commands.MakeArmSafe(); },
       false,
       {}},
      {"the arm-safe sequence was refused too", by_a_switch, false, arm_control::automatic, true,
       [](Fixture& f) { f.commands.MakeArmSafe(); }, false, off},
      {"the operator switched it off",
       by_a_switch,
       false,
       arm_control::automatic,
       false,
       [&](Fixture& f) { command(f.commands, f.h, arm_control::open_force_feedback, false); },
       false,
       {}},
      {"the operator switched it on", by_a_switch, false, arm_control::automatic, false,
       [&](Fixture& f) { command(f.commands, f.h, arm_control::open_force_feedback, true); }, false, off},
      // The operator leaves manual control by ending the stream.
      {"owed by the arm-safe sequence", by_the_arm_safe_sequence, true, arm_control::tele_idle, false,
       nothing, true, off},
      {"owed by the operator's own switch-off", by_the_operator, false, arm_control::automatic, false,
       nothing, false, off},
      {"owed by the arm-safe sequence's switch-off without an answer", by_the_arm_safe_sequence_unanswered,
       true, arm_control::tele_idle, false, nothing, true, off},
      {"owed by the operator's own switch-off cut by the stream's end",
       by_the_operator_with(Outcome::Error("context canceled")), true, arm_control::automatic, false, nothing,
       true, off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Makes the fake report model 0 as soon as SwitchModel(false) is called from model 1.
    f.h.bridge->model_follows_switch = true;
    f.h.bridge->SetModel(1);
    f.SetState(arm_control::manual_control);
    f.h.bridge->Set("OpenForceFeedback(false)", Outcome::Refused("feedback busy"));
    c.owe(f);
    // Every owe step must leave model 0, so later switches have no real-time mode to leave and
    // their only call can be the owed switch-off.
    ASSERT_EQ(f.h.bridge->StateData().Read([](const auto& d) { return d.slave_arm_state().model(); }), 0u);

    // While the arm refuses, every switch away from manual control asks again and fails with the
    // arm's text.
    const ControlState before = f.State();
    f.h.bridge->ClearCalls();
    Logs::Clear();
    // A fresh Commands on the same seams stands for a later stream; when it is the one asking, the
    // owed switch-off must outlive the Commands that incurred it.
    teleop::Commands next(*f.seams, f.ctx);
    teleop::Commands& asking = c.asked_on_a_later_stream ? next : f.commands;
    const ArmTele m = switch_to(f.h, c.asked_by);
    // Two tries, each with the same single call and the same failure, show that a refusal keeps
    // the debt rather than clearing it.
    for (int i = 0; i < 2; ++i) {
      const ArmTele reply = asking.Immediate(m);
      EXPECT_EQ(f.h.bridge->Calls(), off);
      EXPECT_FALSE(reply.ack().result());
      EXPECT_EQ(reply.ack().errormsg(), "feedback busy");
      EXPECT_EQ(f.State(), before);
      f.h.bridge->ClearCalls();
    }
    EXPECT_EQ(Logs::Count("ERROR", "ErrorCode: 101300020, switch model error message is feedback busy"), 2);

    // Unless refused_meanwhile is set, the arm accepts during meanwhile so it can settle the debt;
    // afterwards the arm accepts for the retry in every case.
    if (!c.refused_meanwhile) f.h.bridge->Set("OpenForceFeedback(false)", Outcome::Ok());
    c.meanwhile(f);
    f.h.bridge->Set("OpenForceFeedback(false)", Outcome::Ok());
    f.h.bridge->ClearCalls();
    // later is yet another Commands, used when the retry comes on a new stream.
    teleop::Commands later(*f.seams, f.ctx);
    teleop::Commands& retrying = c.later_stream ? later : asking;
    const ArmTele reply = retrying.Immediate(m);
    EXPECT_EQ(f.h.bridge->Calls(), c.want_retry_calls);
    EXPECT_TRUE(reply.ack().result());
    EXPECT_EQ(f.State(), c.asked_by);

    // Settled: a further switch away from manual control has nothing left to ask.
    f.h.bridge->ClearCalls();
    // Picks the other target so the switch truly changes state; its empty call list shows the debt
    // is gone and that model 0 needs no SwitchModel.
    const ControlState other =
        c.asked_by == arm_control::tele_idle ? arm_control::automatic : arm_control::tele_idle;
    EXPECT_TRUE(retrying.Immediate(switch_to(f.h, other)).ack().result());
    EXPECT_EQ(f.h.bridge->Calls(), Calls{});
    EXPECT_EQ(f.State(), other);
  }
}

// The operator's stop_tele_control runs the arm-safe sequence on the command worker while a switch
// away from manual control comes on the immediate one. Between the sequence's real-time switch-off (the
// arm reports model 0 at once) and its force-feedback switch-off, which the cancel and the task
// centre's stop keep for up to a call timeout each, force feedback is still on: the switch asks for the
// switch-off itself, and answers with the arm's refusal.
TEST(CommandsTest, ASwitchWhileTheArmSafeSequenceHasYetToSwitchForceFeedbackOffAsksForIt) {
  Fixture f;
  f.h.bridge->model_follows_switch = true;
  std::promise<void> in_cancel;
  std::promise<void> go_on;
  // Shared so the callback, running on the stopping thread, can wait while this thread later sets
  // go_on.
  std::shared_future<void> going_on = go_on.get_future().share();
  // CancelAutoTask follows SwitchModel(false) in the arm-safe sequence, so blocking it freezes the
  // sequence after the model has dropped and before its switch-off.
  f.h.bridge->on_call = [&](const std::string& call, const core::ContextPtr*) {
    // Only the sequence's cancel blocks; every other call returns at once.
    if (call != "CancelAutoTask") return;
    in_cancel.set_value();
    going_on.wait();
  };
  f.h.bridge->SetModel(1);
  f.SetState(arm_control::manual_control);
  f.h.bridge->Set("OpenForceFeedback(false)", Outcome::Refused("feedback busy"));
  // stop_tele_control goes through Command on another thread; this thread waits for it to reach
  // CancelAutoTask before switching.
  auto stopping =
      std::async(std::launch::async, [&] { return f.Handle(f.h.Msg(arm_control::stop_tele_control)); });
  in_cancel.get_future().wait();  // real-time mode is off, force feedback not yet
  EXPECT_EQ(f.h.bridge->StateData().Read([](const auto& d) { return d.slave_arm_state().model(); }), 0u);

  // The switch runs on this thread while the sequence is held inside CancelAutoTask.
  const ArmTele reply = f.Handle(With(f.h.Msg(arm_control::switch_state), [](arm_control::ReqMassage& b) {
    b.set_control_state(arm_control::tele_idle);
  }));
  // Released only after the switch has answered, so the switch's refusal came from its own
  // switch-off request, not the sequence's.
  go_on.set_value();
  // The stop itself succeeds even though its sequence's switch-off is refused.
  EXPECT_TRUE(stopping.get().ack().result());
  EXPECT_FALSE(reply.ack().result());
  EXPECT_EQ(reply.ack().errormsg(), "feedback busy");
  EXPECT_EQ(f.State(), arm_control::manual_control);
}

TEST(CommandsTest, TheReceivedMessageIsLoggedWithoutItsToken) {
  Fixture f;
  ArmTele m = f.h.Msg(arm_control::switch_state);
  m.mutable_req_massage()->set_control_state(arm_control::manual_idle);
  (void)f.Handle(m);
  // The header from Msg carries count 7 and a token; the logged form keeps the count but writes
  // <redacted> in place of the token's uuid.
  EXPECT_EQ(Logs::Count(
                "INFO",
                "recv msg req_header { count: 7 token { uuid: \"<redacted>\" } } control_type: switch_state "
                "req_massage { control_state: manual_idle }"),
            1);
  EXPECT_EQ(Logs::CountContaining("SECRET"), 0);
}

// Each case sets the state the command needs, runs it, and checks the exact bridge calls, the
// reply, the log lines and that the state is unchanged. Types with no arm action, including a
// number outside the enumeration, answer success without a call or a log line.
TEST(CommandsTest, EveryCommandCallsTheArmAndAnswers) {
  struct Case {
    const char* name;
    ArmTele message;
    ControlState state;
    std::map<std::string, Outcome> outcomes;
    Calls want_calls;
    std::string want_error;               // empty: result true
    std::vector<std::string> want_lines;  // "LEVEL message"
  };
  // base only builds messages; each case runs on a Fixture of its own.
  Harness base;
  auto msg = [&](ControlType t, const std::function<void(arm_control::ReqMassage&)>& body = {}) {
    ArmTele m = base.Msg(t);
    if (body) body(*m.mutable_req_massage());
    return m;
  };
  // controltype 0 makes a joint jog (JogMove) and 1 a Cartesian one (JogMoveAxis). Any other
  // value, or no jog body, is answered with the text shown and no call.
  auto jog = [&](int type) {
    return msg(arm_control::jog_move, [type](arm_control::ReqMassage& b) {
      b.mutable_jog_move()->set_joint1(5);
      b.mutable_jog_move()->set_x(-2);
      b.mutable_jog_move()->set_controltype(type);
    });
  };
  // The types given idle pass their gate even in unknow_control_state.
  const ControlState idle = arm_control::unknow_control_state;
  // When the body carries another field, automatic_control sends DoAutoTask(0) and
  // open_force_feedback sends false: the unset field reads as its zero value.
  const Case cases[] = {
      {"lock", msg(arm_control::lock_slave_arm), idle, {}, {"LockOrUnLockArm(true)"}, "", {}},
      {"lock refused",
       msg(arm_control::lock_slave_arm),
       idle,
       {{"LockOrUnLockArm(true)", Outcome::Refused("estop busy")}},
       {"LockOrUnLockArm(true)"},
       "estop busy",
       {}},
      {"unlock", msg(arm_control::unlock_slave_arm), idle, {}, {"LockOrUnLockArm(false)"}, "", {}},
      {"save pose", msg(arm_control::slave_ret_save_pose), idle, {}, {"SlaveReturnSavePose(true)"}, "", {}},
      {"save pose failing",
       msg(arm_control::slave_ret_save_pose),
       idle,
       {{"SlaveReturnSavePose(true)", Outcome::Error("rcl error")}},
       {"SlaveReturnSavePose(true)"},
       "rcl error",
       {}},
      {"open air valve",
       msg(arm_control::open_air_valve),
       idle,
       {},
       {"SendSuctionCupActionTopic(true)"},
       "",
       {"INFO ControlType_open_air_valve"}},
      {"close air valve failing",
       msg(arm_control::close_air_valve),
       idle,
       {{"SendSuctionCupActionTopic(false)", Outcome::Error("publish failed")}},
       {"SendSuctionCupActionTopic(false)"},
       "publish failed",
       {"INFO ControlType_close_air_valve",
        "ERROR ErrorCode: 101300022, send suction data err: publish failed"}},
      {"lower hook",
       msg(arm_control::lower_hook),
       idle,
       {},
       {"SendServoCtrlTopic(11)"},
       "",
       {"INFO ControlType_lower_hook"}},
      {"put away hook failing",
       msg(arm_control::put_away_hook),
       idle,
       {{"SendServoCtrlTopic(12)", Outcome::Error("e")}},
       {"SendServoCtrlTopic(12)"},
       "e",
       {"INFO ControlType_put_away_hook", "ERROR ErrorCode: 101300022, send servo_ctrl data err: e"}},
      {"start rotate failing",
       msg(arm_control::start_rotate),
       idle,
       {{"SendServoMotorCtrlTopic(13)", Outcome::Error("e")}},
       {"SendServoMotorCtrlTopic(13)"},
       "e",
       {"ERROR ErrorCode: 101300022, send start_rotate data err: e"}},
      {"stop rotate failing",
       msg(arm_control::stop_rotate),
       idle,
       {{"SendServoMotorCtrlTopic(14)", Outcome::Error("e")}},
       {"SendServoMotorCtrlTopic(14)"},
       "e",
       {"ERROR ErrorCode: 101300022, send stop_rotate data err: e"}},
      {"joint jog", jog(0), arm_control::tele_idle, {}, {"JogMove(joint1: 5 X: -2)"}, "", {}},
      {"joint jog refused by the arm",
       jog(0),
       arm_control::tele_idle,
       {{"JogMove(joint1: 5 X: -2)", Outcome::Refused("joint limit")}},
       {"JogMove(joint1: 5 X: -2)"},
       "joint limit",
       {}},
      {"cartesian jog",
       jog(1),
       arm_control::tele_idle,
       {},
       {"JogMoveAxis(joint1: 5 X: -2 ControlType: 1)"},
       "",
       {}},
      {"unknown jog type", jog(2), arm_control::tele_idle, {}, {}, "jog type is unkonw", {}},
      {"jog without a body",
       msg(arm_control::jog_move),
       arm_control::tele_idle,
       {},
       {},
       "jog type is unkonw",
       {}},
      {"automatic task",
       msg(arm_control::automatic_control,
           [](arm_control::ReqMassage& b) { b.set_automatic_dress_change(arm_control::Toilet_brush); }),
       arm_control::automatic,
       {},
       {"DoAutoTask(3)"},
       "",
       {}},
      {"automatic task failing",
       msg(arm_control::automatic_control,
           [](arm_control::ReqMassage& b) { b.set_automatic_dress_change(arm_control::Release); }),
       arm_control::automatic,
       {{"DoAutoTask(5)", Outcome::Refused("no tool")}},
       {"DoAutoTask(5)"},
       "no tool",
       {}},
      {"automatic task with another body",
       msg(arm_control::automatic_control, [](arm_control::ReqMassage& b) { b.set_lock(true); }),
       arm_control::automatic,
       {},
       {"DoAutoTask(0)"},
       "",
       {}},
      {"cancel task",
       msg(arm_control::cancel_task),
       arm_control::automatic,
       {{"CancelAutoTask", Outcome::Error("cancel failed")}},
       {"CancelAutoTask"},
       "cancel failed",
       {"INFO ControlType_cancel_task"}},
      {"force feedback on",
       msg(arm_control::open_force_feedback,
           [](arm_control::ReqMassage& b) { b.set_open_force_feedback(true); }),
       idle,
       {},
       {"OpenForceFeedback(true)"},
       "",
       {}},
      {"force feedback with another body",
       msg(arm_control::open_force_feedback, [](arm_control::ReqMassage& b) { b.set_lock(true); }),
       idle,
       {},
       {"OpenForceFeedback(false)"},
       "",
       {}},
      {"teleoperation start failing",
       msg(arm_control::start_tele_control),
       idle,
       {{"StartArmControl", Outcome::Refused("center: busy")}},
       {"StartArmControl"},
       "center: busy",
       {"ERROR ErrorCode: 101300019, task center start arm control err: center: busy"}},
      {"teleoperation stop failing",
       msg(arm_control::stop_tele_control),
       idle,
       {{"StopArmControl", Outcome::Refused("center: busy")}},
       {"StopArmControl"},
       "center: busy",
       {"ERROR ErrorCode: 101300019, task center stop arm control err: center: busy"}},
      {"unknown type", msg(arm_control::unknow_control_type), idle, {}, {}, "", {}},
      {"synchronize pose", msg(arm_control::synchronize_pose), idle, {}, {}, "", {}},
      {"a number outside the enumeration", msg(static_cast<ControlType>(42)), idle, {}, {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.SetState(c.state);
    for (const auto& [call, outcome] : c.outcomes) f.h.bridge->Set(call, outcome);
    const ArmTele reply = f.Handle(c.message);
    EXPECT_EQ(f.h.bridge->Calls(), c.want_calls);
    EXPECT_EQ(reply.ack().result(), c.want_error.empty());
    EXPECT_EQ(reply.ack().errormsg(), c.want_error);
    // The whole log must equal want_lines, so a missing or extra line fails the case.
    const std::vector<std::string> lines = Logs::LevelLines();
    EXPECT_EQ(lines, c.want_lines);
    EXPECT_EQ(f.State(), c.state);
  }
}

// pose_data publishes the joint positions through SendControlTopic and remembers them as the last
// locked joints. Without a movj_canfd body it clears that memory and publishes an empty list, and
// a failure is both answered and logged.
TEST(CommandsTest, PoseDataRemembersAndPublishesTheJoints) {
  Fixture f;
  f.SetState(arm_control::manual_control);
  ArmTele m = With(f.h.Msg(arm_control::pose_data), [](arm_control::ReqMassage& b) {
    b.mutable_movj_canfd()->add_position(1.5);
    b.mutable_movj_canfd()->add_position(-2);
  });
  EXPECT_TRUE(f.Handle(m).ack().result());
  EXPECT_EQ(f.h.bridge->ControlTopics(), (std::vector<std::vector<double>>{{1.5, -2}}));
  EXPECT_EQ(f.h.process->LastMainArmJointLocked(), (std::vector<double>{1.5, -2}));

  // Without a joint-state body nothing is remembered and an empty joint state goes out.
  f.h.bridge->Set("SendControlTopic([])", Outcome::Error("no publisher"));
  const ArmTele reply = f.Handle(f.h.Msg(arm_control::pose_data));
  EXPECT_EQ(reply.ack().errormsg(), "no publisher");
  EXPECT_EQ(f.h.process->LastMainArmJointLocked(), std::nullopt);
  EXPECT_EQ(Logs::Count("ERROR", "ErrorCode: 101300022, send control data err: no publisher"), 1);
}

// The arm-safe sequence in its call order; kArmSafeModel0 is the same without the leading
// SwitchModel(false), as run when the arm already reports model 0.
const Calls kArmSafe = {"SwitchModel(false)",      "CancelAutoTask",
                        "StopArmControl",          "SendServoMotorCtrlTopic(14)",
                        "SendServoCtrlTopic(12)",  "SendSuctionCupActionTopic(false)",
                        "OpenForceFeedback(false)"};
const Calls kArmSafeModel0(kArmSafe.begin() + 1, kArmSafe.end());

// Every step fails, yet each later step still runs, and each failure logs one line with its own
// text, in call order.
TEST(ArmSafeTest, EveryStepRunsWhateverTheOthersDo) {
  Fixture f;
  f.h.bridge->SetModel(1);
  f.h.bridge->Set("SwitchModel(false)", Outcome::Error("e1"));
  f.h.bridge->Set("CancelAutoTask", Outcome::Error("e2"));
  f.h.bridge->Set("StopArmControl", Outcome::Error("e3"));
  f.h.bridge->Set("SendServoMotorCtrlTopic(14)", Outcome::Error("e4"));
  f.h.bridge->Set("SendServoCtrlTopic(12)", Outcome::Error("e5"));
  f.h.bridge->Set("SendSuctionCupActionTopic(false)", Outcome::Error("e6"));
  f.h.bridge->Set("OpenForceFeedback(false)", Outcome::Error("e7"));
  f.commands.MakeArmSafe();
  EXPECT_EQ(f.h.bridge->Calls(), kArmSafe);
  const std::vector<std::string> lines = Logs::LevelLines();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ERROR ErrorCode: 101300020, switch model error message is e1",
                       "ERROR ErrorCode: 101300023, cancel action err: e2",
                       "ERROR ErrorCode: 101300019, task center stop arm control err: e3",
                       "ERROR ErrorCode: 101300022, send stop_rotate data err: e4",
                       "ERROR ErrorCode: 101300022, send servo_ctrl data err: e5",
                       "ERROR ErrorCode: 101300022, send suction data err: e6",
                       "ERROR ErrorCode: 101300020, switch model error message is e7",
                   }));
}

// Real-time mode is left only when the arm reports model 1; a refused SwitchModel(false) is logged
// and the rest still runs.
TEST(ArmSafeTest, RealTimeModeIsLeftOnlyInModelOne) {
  Fixture f;
  f.h.bridge->SetModel(1);
  f.h.bridge->Set("SwitchModel(false)", Outcome::Refused("still moving"));
  f.commands.MakeArmSafe();
  EXPECT_EQ(f.h.bridge->Calls(), kArmSafe);
  EXPECT_EQ(Logs::Count("ERROR", "ErrorCode: 101300020, switch model error message is still moving"), 1);

  f.h.bridge->ClearCalls();
  f.h.bridge->SetModel(0);
  f.commands.MakeArmSafe();
  EXPECT_EQ(f.h.bridge->Calls(), kArmSafeModel0);
}

// The arm's model is not set here and the sequence skips SwitchModel(false), so a fresh harness
// reports model 0. A refused switch-off logs under the same text as a failed model switch.
TEST(ArmSafeTest, ARefusedForceFeedbackSwitchOffIsLogged) {
  Fixture f;
  f.h.bridge->Set("OpenForceFeedback(false)", Outcome::Refused("feedback busy"));
  f.commands.MakeArmSafe();
  EXPECT_EQ(f.h.bridge->Calls(), kArmSafeModel0);
  const std::vector<std::string> lines = Logs::LevelLines();
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{"ERROR ErrorCode: 101300020, switch model error message is feedback busy"}));
}

// SendSuctionCupActionTopic(false) counts runs of the sequence, since no case sends
// close_air_valve. Each stop runs it at once unless StopArmControl fails. Finish runs it once more
// if any start was accepted or left unanswered, but not after a refused start.
TEST(ArmSafeTest, RunsOncePerStartAtTheEndAndAtOnceOnEveryStop) {
  struct Case {
    const char* name;
    std::vector<ControlType> commands;
    std::map<std::string, Outcome> outcomes;
    int want_at_commands;  // sequences run while the commands are handled
    int want_at_finish;
  };
  const Case cases[] = {
      {"no start", {arm_control::lower_hook}, {}, 0, 0},
      {"two starts", {arm_control::start_tele_control, arm_control::start_tele_control}, {}, 0, 1},
      {"start then stop", {arm_control::start_tele_control, arm_control::stop_tele_control}, {}, 1, 1},
      {"stop without start", {arm_control::stop_tele_control}, {}, 1, 0},
      {"start refused by the task centre",
       {arm_control::start_tele_control},
       {{"StartArmControl", Outcome::Refused("center: busy")}},
       0,
       0},
      // The task centre may have started teleoperation without its answer arriving in time.
      {"start without an answer",
       {arm_control::start_tele_control},
       {{"StartArmControl",
         Outcome::Error("no answer from /do_task within 10000 ms: context deadline exceeded")}},
       0,
       1},
      {"failed stop",
       {arm_control::start_tele_control, arm_control::stop_tele_control},
       {{"StopArmControl", Outcome::Error("e")}},
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& [call, outcome] : c.outcomes) f.h.bridge->Set(call, outcome);
    // Replies are ignored; only the calls made count.
    for (ControlType t : c.commands) (void)f.Handle(f.h.Msg(t));
    EXPECT_EQ(f.h.bridge->CountCalls("SendSuctionCupActionTopic(false)"), c.want_at_commands);
    f.commands.Finish();
    EXPECT_EQ(f.h.bridge->CountCalls("SendSuctionCupActionTopic(false)"),
              c.want_at_commands + c.want_at_finish);
    // A second Finish runs nothing further.
    f.commands.Finish();
    EXPECT_EQ(f.h.bridge->CountCalls("SendSuctionCupActionTopic(false)"),
              c.want_at_commands + c.want_at_finish);
  }
}

// The stream's context is cancelled before Finish, yet each call that receives a context sees one
// not yet done, so the closing sequence can still reach the arm. With the model left at 0, no
// SwitchModel is made.
TEST(ArmSafeTest, RunsWithALiveContextAfterTheStreamEnded) {
  Harness h;
  auto seams = h.MakeSeams();
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  teleop::Commands commands(*seams, ctx);
  (void)commands.Command(h.Msg(arm_control::start_tele_control));
  cancel();
  std::vector<bool> ended;
  // Records Done() only for calls that are passed a context; calls given nullptr are skipped.
  h.bridge->on_call = [&](const std::string&, const core::ContextPtr* c) {
    if (c != nullptr) ended.push_back((*c)->Done());
  };
  commands.Finish();
  EXPECT_EQ(ended, (std::vector<bool>{false, false, false}));  // cancel, stop, force feedback
}

// BuildReply copies the header, body and control type, and puts the header's count 1234 into the
// ack. It splits the wall time into 1714979289 seconds and 250000000 nanos, and sets the result
// and error text. Neither the request's ack nor its unknown field 99 reaches the reply.
TEST(ReplyTest, CopiesTheRequestWithItsAcknowledgement) {
  Harness h;
  ArmTele request = With(h.Msg(arm_control::jog_move, 1234), [](arm_control::ReqMassage& b) {
    b.set_control_state(arm_control::tele_idle);
    b.mutable_jog_move()->set_joint3(4);
  });
  request.mutable_ack();  // never copied: the reply gets its own
  // An unknown field on the request, to show the reply is not a whole-message copy.
  request.GetReflection()->MutableUnknownFields(&request)->AddVarint(99, 1);
  const teleop::WallTime now =
      teleop::WallTime(std::chrono::seconds(1714979289)) + std::chrono::milliseconds(250);

  const ArmTele reply = teleop::BuildReply(request, now, false, "jog type is unkonw");
  EXPECT_EQ(reply.req_header().ShortDebugString(), request.req_header().ShortDebugString());
  EXPECT_EQ(reply.req_massage().ShortDebugString(), request.req_massage().ShortDebugString());
  EXPECT_EQ(reply.control_type(), arm_control::jog_move);
  EXPECT_EQ(reply.ack().count(), 1234);
  EXPECT_EQ(reply.ack().timestamp().seconds(), 1714979289);
  EXPECT_EQ(reply.ack().timestamp().nanos(), 250000000);
  EXPECT_FALSE(reply.ack().result());
  EXPECT_EQ(reply.ack().errormsg(), "jog type is unkonw");
  EXPECT_EQ(reply.GetReflection()->GetUnknownFields(reply).field_count(), 0);
}

}  // namespace
}  // namespace teleop_test
