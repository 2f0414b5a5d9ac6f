#pragma once

#include <optional>
#include <string>

#include "cloud/arm_control.pb.h"
#include "core/context.h"
#include "teleop/seams.h"

namespace teleop {

// The reply to `request`: a copy of its header, control type and body with `ack` = {the request's
// count, `now`, result, error text}.
arm_control::ArmTele BuildReply(const arm_control::ArmTele& request, WallTime now, bool result,
                                const std::string& error_msg);

// `message` as log records may show it: a session token it carries is replaced by a placeholder.
arm_control::ArmTele RedactedForLog(const arm_control::ArmTele& message);

// Carries out the operator's commands of one stream through the bridge and builds their replies.
// Immediate() is used by the immediate-command worker, Command() and Finish() by the command worker;
// the two may run at once. ROS calls of commands end with the stream's context, except a
// teleoperation start (its answer decides whether the arm must be made safe) and the arm-safe
// sequence (it runs when that context has ended).
class Commands {
 public:
  Commands(const Seams& seams, core::ContextPtr ctx);

  // switch_state, lock_slave_arm, cancel_task (other types are acknowledged and ignored).
  arm_control::ArmTele Immediate(const arm_control::ArmTele& request);
  // Every other command.
  arm_control::ArmTele Command(const arm_control::ArmTele& request);
  // The command worker's end: makes the arm safe if a teleoperation start on this stream succeeded
  // or failed otherwise than by the task centre's refusal.
  void Finish();
  // The arm-safe sequence: every step runs, failures are only logged.
  void MakeArmSafe();

 private:
  using Failure = std::optional<std::string>;

  Failure RequireState(arm_control::ControlState required) const;
  Failure SwitchState(const arm_control::ArmTele& request);
  Failure RunCommand(const arm_control::ArmTele& request);
  Failure PoseData(const arm_control::ArmTele& request);
  Failure Publish(const core::Status& published, const char* error_format);
  // Switches the arm's force feedback off, for whichever path asks (a switch, the arm-safe sequence,
  // the operator's own command). Success settles what the process owes the arm; any failure, a
  // refusal or a call without an answer, leaves the switch-off owed.
  Failure ForceFeedbackOff(const core::ContextPtr& ctx);
  std::uint32_t SlaveArmModel() const;

  const Seams& seams_;
  ArmBridge& bridge_;
  armstate::SharedState& state_;
  core::ContextPtr ctx_;
  bool arm_safe_armed_ = false;  // command worker only
};

}  // namespace teleop
