#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "armstate/shared_state.h"
#include "cloud/arm_control.pb.h"
#include "core/context.h"
#include "core/status.h"
#include "std_srvs/native/srv/set_bool.h"
#include "varnel_protocol/native/action/arm_task_decision.h"
#include "varnel_protocol/native/srv/jog_move.h"
#include "varnel_protocol/native/srv/jog_position_move.h"

namespace teleop {

// The cause that every task-centre refusal wraps (the task centre answered with a non-zero status).
// Any other failure of a task-centre call (no answer in time, a broken transport, the caller's end)
// leaves open whether the command took effect.
const core::Error& TaskCenterRefused();

// What the teleoperation stream needs of the ROS 2 bridge: the arm's service and action calls, the
// four control topics, the state-topic subscriptions and the bridge-owned shared state. The process
// has one bridge; every stream uses it.
//
// Calls that take a context end with the context's error as soon as `ctx` ends. The process's bridge
// also bounds each service call (and an automatic task's goal and cancel requests) by its call
// timeout, failing it with DEADLINE_EXCEEDED; the wait for a task's result has no limit but `ctx`.
// Interpreting a response is the caller's job: a SetBool with `Success` false or a jog response with
// `Success` other than 0 is returned as a value, not as an error. All operations are safe to call from
// several threads at once.
class ArmBridge {
 public:
  virtual ~ArmBridge() = default;

  // "/robot/estop_service": true locks the slave arm, false unlocks it.
  virtual core::Result<std_srvs_srv::SetBool_Response> LockOrUnLockArm(const core::ContextPtr& ctx,
                                                                       bool lock) = 0;
  // "/robot/canfd_open": true enters the slave arm's real-time mode, false leaves it.
  virtual core::Result<std_srvs_srv::SetBool_Response> SwitchModel(const core::ContextPtr& ctx,
                                                                   bool real_time) = 0;
  // "/robot/arm_save_pose".
  virtual core::Result<std_srvs_srv::SetBool_Response> SlaveReturnSavePose(const core::ContextPtr& ctx,
                                                                           bool value) = 0;
  // "/robot/force_feedback_open_service".
  virtual core::Result<std_srvs_srv::SetBool_Response> OpenForceFeedback(const core::ContextPtr& ctx,
                                                                         bool open) = 0;
  // "/robot/jog_move_service" with the body's joint1..joint6.
  virtual core::Result<varnel_protocol_srv::JogMove_Response> JogMove(const core::ContextPtr& ctx,
                                                                      const arm_control::JogMove& body) = 0;
  // "/robot/jog_position_move_service" with the body's X, Y, Z.
  virtual core::Result<varnel_protocol_srv::JogPositionMove_Response> JogMoveAxis(
      const core::ContextPtr& ctx, const arm_control::JogMove& body) = 0;
  // The arm task-decision action for a tool change; returns once the action has finished.
  virtual core::Result<varnel_protocol_action::ArmTaskDecision_GetResult_Response> DoAutoTask(
      const core::ContextPtr& ctx, arm_control::AutomaticDressChange change) = 0;
  // Cancels every goal of the arm task-decision action. Fails when the arm leaves a task that a
  // DoAutoTask of this bridge started, and whose end it has not seen, running and not being
  // cancelled, whether or not a DoAutoTask still waits for it; succeeds when there is none.
  virtual core::Status CancelAutoTask(const core::ContextPtr& ctx) = 0;
  // Teleoperation start and stop at the task centre (MODEL_MANUAL with CMD_ARM_TELE_START or
  // CMD_ARM_TELE_STOP); a non-zero task-centre status is the error "center: <errmsg>", which wraps
  // TaskCenterRefused().
  virtual core::Status StartArmControl(const core::ContextPtr& ctx) = 0;
  virtual core::Status StopArmControl(const core::ContextPtr& ctx) = 0;

  // Publications; they never wait. A topic without publisher (its creation failed at the bridge's
  // set-up) fails with an error that names the topic.
  // "/robot/movj_canfd": a joint state whose position is `position`.
  virtual core::Status SendControlTopic(const std::vector<double>& position) = 0;
  // "/robot/suction_cup_action_topic": true opens the air valve.
  virtual core::Status SendSuctionCupActionTopic(bool open) = 0;
  // "/robot/servo_ctrl_topic".
  virtual core::Status SendServoCtrlTopic(std::uint16_t value) = 0;
  // "/robot/servo_motor_ctrl_topic".
  virtual core::Status SendServoMotorCtrlTopic(std::uint16_t value) = 0;

  // Subscribes the listed state topics that are not subscribed yet.
  virtual void RequireTopic(const std::vector<std::string>& topics) = 0;
  // Drops the listed subscriptions; true when every listed topic had one.
  virtual bool ReleaseTopic(const std::vector<std::string>& topics) = 0;

  // The one shared arm-state record that the subscriptions fill.
  virtual armstate::SharedState& StateData() = 0;
  // The number of admitted streams (0 or 1). The subscription callbacks drop messages while it is 0.
  virtual std::atomic<std::int64_t>& ServingCount() = 0;
  // Held by the admitted stream from its set-up to the end of its clean-up.
  virtual std::mutex& ServeMutex() = 0;
};

}  // namespace teleop
