/*
 * Runs the operator's fixed script against the robot and the simulated arm, printing each message
 * sent and received with tokens shown as redacted. Each step is a scoped Step object: its
 * constructor counts the step and prints its heading, its checks add to the shared Outcome's
 * errors, and its destructor shows the arm lines not yet shown and counts the step as ok when no
 * check failed inside it. Command, ExpectPush and SwitchState wrap the Operator's send, reply and
 * push waits so that every failure goes through Step::Check. The script stops early when the
 * session does not start or the stream is not open.
 */
#include "script.h"

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace demo {

namespace {

using namespace std::chrono_literals;
using arm_control::ArmTele;
using armop::Clock;

// One step of the script: its checks count as errors; the step is ok when none failed.
class Step {
 public:
  // Takes a snapshot of the error count so the destructor can tell whether this step added any.
  // Steps must not overlap: each one compares against the shared Outcome, so the script scopes
  // each in its own block.
  Step(Outcome& outcome, Child& arm, int number, const std::string& title)
      : outcome_(outcome), arm_(arm), errors_at_start_(outcome.errors) {
    ++outcome_.steps;
    Say("");
    Say("[" + std::to_string(number) + "] " + title);
  }
  // Runs at the end of the step's block, even when the step returned early, so every step is
  // counted either ok or failed.
  ~Step() {
    ShowArm();
    if (outcome_.errors == errors_at_start_) ++outcome_.steps_ok;
  }

  // Returns `ok` unchanged so that callers can check and branch in one expression.
  bool Check(bool ok, const std::string& what) {
    if (!ok) {
      ++outcome_.errors;
      Say("  !! " + what);
    }
    return ok;
  }
  // Waits for what the arm should have seen, then shows every arm line so far.
  void ExpectArm(const std::vector<std::string>& texts, std::chrono::milliseconds timeout = 5s) {
    for (const std::string& text : texts) {
      // Each text is waited for in turn with its own timeout, so the total wait can reach
      // texts.size() × timeout. A text the arm never printed counts as one error and does not stop
      // the rest.
      Check(arm_.WaitForLine(text, timeout), "the arm did not see: " + text);
    }
    ShowArm();
  }
  void ShowArm() {
    for (const std::string& line : arm_.TakeLines()) Say("  arm: " + line);
  }

 private:
  Outcome& outcome_;
  Child& arm_;
  const int errors_at_start_;
};

// Truncates to whole milliseconds; 1.9 ms prints as "1 ms".
std::string Ms(Clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

std::string AckText(const ArmTele& reply) {
  // Builds a line such as `ack #3 jog_move result=true`; errorMsg is added only when the robot
  // sent a non-empty one.
  std::string text = "ack #" + std::to_string(reply.ack().count()) + " " + armop::TypeName(reply.control_type()) +
                     " result=" + (reply.ack().result() ? "true" : "false");
  if (!reply.ack().errormsg().empty()) text += " errorMsg=\"" + reply.ack().errormsg() + "\"";
  return text;
}

std::string BodyText(const arm_control::ReqMassage& body) {
  const std::string text = armop::Redacted(body);
  // An empty body prints nothing, so commands without a body show no braces.
  return text.empty() ? "" : " {" + text + "}";
}

// Sends a command, shows it and its acknowledgement; checks result == `want_result`.
std::optional<ArmTele> Command(Step& step, armop::Operator& op, arm_control::ControlType type,
                               const arm_control::ReqMassage& body = {}, bool want_result = true,
                               Clock::duration timeout = 15s) {
  // The time is taken before sending, so the printed delay covers both the send and the wait for
  // the acknowledgement.
  const auto start = Clock::now();
  auto count = op.Send(type, body);
  // The failure text is built even on success, with an empty message part, because the call to
  // Check needs it either way.
  if (!step.Check(count.ok(), "sending " + armop::TypeName(type) + " failed: " +
                                  (count.ok() ? "" : count.error().message()))) {
    return std::nullopt;
  }
  Say("  -> " + armop::TypeName(type) + " #" + std::to_string(*count) + BodyText(body) + " token=<redacted>");
  auto reply = op.WaitReply(*count, timeout);
  if (!step.Check(reply.ok(), "no acknowledgement of #" + std::to_string(*count) + ": " +
                                  (reply.ok() ? "" : reply.error().message()))) {
    return std::nullopt;
  }
  Say("  <- " + AckText(*reply) + " after " + Ms(Clock::now() - start));
  // A mismatched result is only counted as an error; the reply is still returned so that callers
  // see what came back.
  step.Check(reply->ack().result() == want_result,
             std::string("expected result=") + (want_result ? "true" : "false"));
  return *reply;
}

// Waits for a push that satisfies `match` and shows it.
bool ExpectPush(Step& step, armop::Operator& op, const std::string& what,
                const std::function<bool(const ArmTele&)>& match, Clock::duration timeout = 5s) {
  auto push = op.WaitForPush(match, timeout);
  if (!step.Check(push.ok(), "no state push with " + what + ": " + (push.ok() ? "" : push.error().message()))) {
    return false;
  }
  Say("  <- push #" + std::to_string(push->req_header().count()) + " " + armop::PushSummary(*push));
  return true;
}

std::function<bool(const ArmTele&)> InState(arm_control::ControlState state) {
  // Compares only the server_state field of the push's state data; pushes without state data
  // compare their default value.
  return [state](const ArmTele& p) { return p.req_massage().state_data().server_state() == state; };
}

// Prints 16 bytes as 8-4-4-4-12 hex groups: a dash goes before bytes 4, 6, 8 and 10, and each byte
// gives two digits, high nibble first, so 0xAB becomes "ab".
std::string UuidText(const utils::UUID& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < id.uuid().size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    const auto b = static_cast<unsigned char>(id.uuid()[i]);
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

void SwitchState(Step& step, armop::Operator& op, arm_control::ControlState state) {
  // Pushes queued before the switch are dropped first, so that an older push which happens to show
  // the target state is not taken as confirmation.
  op.DropPushes();
  // The push is waited for only when the switch was acknowledged; a failed command has already
  // recorded its error.
  if (Command(step, op, arm_control::switch_state, armop::SwitchTo(state))) {
    ExpectPush(step, op, "state " + armop::StateName(state), InState(state));
  }
}

}  // namespace

// Flushes after every line so that the output keeps in step with the child processes' output when
// piped.
void Say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

Outcome RunScript(armop::Operator& op, Child& arm) {
  Outcome outcome;
  int n = 0;
  bool session = false;
  {
    Step step(outcome, arm, ++n, "start a session");
    const armop::SessionKeys keys = armop::SessionKeys::Fresh();
    Say("  -> StartArmControlSessionWithToken sessionId=" + UuidText(keys.id) + " token=<redacted>");
    core::Status st = op.StartSession(keys);
    session = step.Check(st.ok(), "start failed: " + st.message());
    if (session) Say("  <- ok");
  }
  // Without a session the remaining steps cannot succeed, so the outcome returns with the one
  // failed step.
  if (!session) return outcome;
  {
    Step step(outcome, arm, ++n, "open the teleoperation stream");
    Say("  -> ArmTeleStream");
    core::Status st = op.OpenStream();
    if (step.Check(st.ok(), "open failed: " + st.message())) {
      ExpectPush(step, op, "the first state", [](const ArmTele&) { return true; });
      // A heart beat right after the first push checks that the new stream carries commands and
      // replies in both directions.
      Command(step, op, arm_control::heart_beat);
    }
  }
  // Checked outside the step, so a stream that opened and then ended at once also stops the
  // script.
  if (!op.stream_open()) return outcome;
  {
    Step step(outcome, arm, ++n, "start teleoperation at the task centre");
    Command(step, op, arm_control::start_tele_control);
    step.ExpectArm({"cmd: 507"});
  }
  {
    Step step(outcome, arm, ++n, "switch to tele_idle");
    SwitchState(step, op, arm_control::tele_idle);
  }
  {
    Step step(outcome, arm, ++n, "jog: joints, then Cartesian");
    Command(step, op, arm_control::jog_move, armop::JointJog({5, 0, -3, 0, 0, 0}));
    step.ExpectArm({"call /robot/jog_move_service"});
    Command(step, op, arm_control::jog_move, armop::CartesianJog(10, 0, -5));
    step.ExpectArm({"call /robot/jog_position_move_service"});
  }
  {
    Step step(outcome, arm, ++n, "manual control: real-time mode and master-arm joints");
    SwitchState(step, op, arm_control::manual_control);
    step.ExpectArm({"call /robot/canfd_open {data: true}"});
    ExpectPush(step, op, "model 1 (real-time mode)",
               [](const ArmTele& p) { return p.req_massage().state_data().slave_arm_state().model() == 1; });
    Command(step, op, arm_control::pose_data, armop::MasterJoints({0.1, 0.2, 0.3, 0.4, 0.5, 0.6}));
    step.ExpectArm({"topic /robot/movj_canfd"});
    ExpectPush(step, op, "the master-arm joints", [](const ArmTele& p) {
      const auto& j = p.req_massage().state_data().joint_state();
      return j.position_size() == 6 && j.position(0) > 0.05;
    });
  }
  {
    Step step(outcome, arm, ++n, "tools: air valve open and closed");
    Command(step, op, arm_control::open_air_valve);
    Command(step, op, arm_control::close_air_valve);
    step.ExpectArm({"topic /robot/suction_cup_action_topic {data: true}",
                    "topic /robot/suction_cup_action_topic {data: false}"});
  }
  {
    Step step(outcome, arm, ++n, "switch to automatic");
    SwitchState(step, op, arm_control::automatic);
    step.ExpectArm({"call /robot/canfd_open {data: false}", "call /robot/force_feedback_open_service"});
  }
  {
    Step step(outcome, arm, ++n, "run an automatic task and cancel it");
    const arm_control::ReqMassage body = armop::DressChange(arm_control::Cloth_1);
    // Sent with Send and not Command: the task's acknowledgement comes only once the task ends, so
    // it is collected after the cancel below by its own count.
    auto task = op.Send(arm_control::automatic_control, body);
    if (step.Check(task.ok(), "sending automatic_control failed")) {
      Say("  -> automatic_control #" + std::to_string(*task) + BodyText(body) + " token=<redacted>");
      step.ExpectArm({"goal /varnelpro_action/arm_task"});
      std::this_thread::sleep_for(1s);  // let it run a little
      step.ShowArm();
      // The cancel gets its own count and acknowledgement; the task's reply is then taken by the
      // count saved in `task`.
      Command(step, op, arm_control::cancel_task);
      auto reply = op.WaitReply(*task, 15s);
      if (step.Check(reply.ok(), "no acknowledgement of the task: " + (reply.ok() ? "" : reply.error().message()))) {
        Say("  <- " + AckText(*reply) + " (the cancelled task)");
      }
      step.ExpectArm({"-> canceled"});
    }
  }
  {
    Step step(outcome, arm, ++n, "stop teleoperation (the arm is made safe)");
    Command(step, op, arm_control::stop_tele_control);
    step.ExpectArm({"cmd: 508", "topic /robot/suction_cup_action_topic {data: false}"});
  }
  {
    Step step(outcome, arm, ++n, "stop the session");
    // Old pushes are dropped so that only a push arriving after the stop can match below.
    op.DropPushes();
    Say("  -> StopArmControlSessionWithToken token=<redacted>");
    core::Status st = op.StopSession();
    if (step.Check(st.ok(), "stop failed: " + st.message())) Say("  <- ok");
    // Matches on the error code of the push's abnormal message; the stop is confirmed by the robot
    // pushing that message on the stream.
    ExpectPush(step, op, "\"Session kicked out\"", [](const ArmTele& p) {
      return p.req_massage().state_data().abnormal_message().error_code() == "101300033";
    });
    // Waits up to 15 s; a nullopt means the stream did not end in that time, while an ended stream
    // reports its final status.
    auto end = op.WaitStreamEnd(15s);
    if (step.Check(end.has_value(), "the stream did not end")) {
      Say("  <- stream ended: " + (end->ok() ? std::string("OK") : end->message()));
      // Teleoperation was started on this stream, so its end makes the arm safe once more.
      step.ExpectArm({"cmd: 508"});
    }
  }
  // Set only here, so a script that returned early reports 0 pushes.
  outcome.pushes = op.pushes_received();
  return outcome;
}

}  // namespace demo
