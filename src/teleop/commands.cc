#include "teleop/commands.h"

#include <source_location>
#include <utility>
#include <vector>

#include "log/log.h"
#include "teleop/codes.h"
#include "teleop/times.h"

namespace teleop {

namespace {

using arm_control::ArmTele;
using arm_control::ControlState;

// A SetBool answer fails with the call's error or, when refused, with the response's message.
std::optional<std::string> SetBoolFailure(const core::Result<std_srvs_srv::SetBool_Response>& r) {
  if (!r.ok()) return r.error().message();
  if (!r->Success) return r->Message;
  return std::nullopt;
}

// The jog services report success as 0.
template <class Response>
std::optional<std::string> JogFailure(const core::Result<Response>& r) {
  if (!r.ok()) return r.error().message();
  if (r->Success != 0) return r->Message;
  return std::nullopt;
}

std::optional<std::string> StatusFailure(const core::Status& s) {
  if (s.ok()) return std::nullopt;
  return s.message();
}

// A failed real-time mode or force-feedback switch, recorded at the caller's line.
void LogSwitchFailure(const std::string& text, std::source_location site = std::source_location::current()) {
  log::Errorf(logging::Format("ErrorCode: %d, switch model error message is %s", site), kErrSwitchModel,
              text);
}

}  // namespace

ArmTele BuildReply(const ArmTele& request, WallTime now, bool result, const std::string& error_msg) {
  ArmTele reply;
  if (request.has_req_header()) *reply.mutable_req_header() = request.req_header();
  reply.set_control_type(request.control_type());
  if (request.has_req_massage()) *reply.mutable_req_massage() = request.req_massage();
  arm_control::Ack* ack = reply.mutable_ack();
  ack->set_count(request.req_header().count());
  *ack->mutable_timestamp() = ToTimestamp(now);
  ack->set_result(result);
  ack->set_errormsg(error_msg);
  return reply;
}

ArmTele RedactedForLog(const ArmTele& message) {
  ArmTele copy = message;
  if (copy.has_req_header() && copy.req_header().has_token()) {
    utils::UUID* token = copy.mutable_req_header()->mutable_token();
    token->Clear();
    token->set_uuid("<redacted>");
  }
  return copy;
}

Commands::Commands(const Seams& seams, core::ContextPtr ctx)
    : seams_(seams), bridge_(*seams.bridge), state_(seams.bridge->StateData()), ctx_(std::move(ctx)) {}

std::uint32_t Commands::SlaveArmModel() const {
  return state_.Read([](const arm_control::StateData& d) { return d.slave_arm_state().model(); });
}

Commands::Failure Commands::RequireState(ControlState required) const {
  const ControlState current = state_.ServerState();
  if (current == required) return std::nullopt;
  return logging::Sprintf("not in %s state, current server state is %s", required, current);
}

ArmTele Commands::Immediate(const ArmTele& request) {
  Failure failure;
  switch (request.control_type()) {
    case arm_control::switch_state:
      failure = SwitchState(request);
      break;
    case arm_control::lock_slave_arm:
      failure = SetBoolFailure(bridge_.LockOrUnLockArm(ctx_, true));
      break;
    case arm_control::cancel_task:
      log::Infof("ControlType_cancel_task");
      failure = RequireState(arm_control::automatic);
      if (!failure) failure = StatusFailure(bridge_.CancelAutoTask(ctx_));
      break;
    default:
      break;
  }
  return BuildReply(request, seams_.clock->Now(), !failure, failure.value_or(""));
}

Commands::Failure Commands::SwitchState(const ArmTele& request) {
  const ControlState requested = request.req_massage().control_state();
  const std::uint32_t model = SlaveArmModel();
  log::Infof("recv msg %v", RedactedForLog(request));

  Failure failure;
  if (requested == arm_control::manual_control) {
    if (model == 0) {
      failure = SetBoolFailure(bridge_.SwitchModel(ctx_, true));
    } else {
      log::Infof("recv msg ControlType_switch_state to manual control, but arm-control is in %d state",
                 model);
    }
  } else if (requested == arm_control::automatic || requested == arm_control::tele_idle) {
    // Force feedback left on keeps the arm out of the requested state just as real-time mode does.
    // It is switched off whatever the real-time switch did, and the first failure is reported. An
    // arm that left real-time mode reports model 0 even while an earlier switch-off of its force
    // feedback is still owed: the model alone cannot tell that nothing is left to do.
    const bool owed = seams_.process->ForceFeedbackOffOwed();
    if (model == 1) {
      failure = SetBoolFailure(bridge_.SwitchModel(ctx_, false));
    } else {
      log::Infof("recv msg ControlType_switch_state to %s , but arm-control is in %d state", requested,
                 model);
    }
    if (model == 1 || owed) {
      const Failure feedback = ForceFeedbackOff(ctx_);
      if (!failure) failure = feedback;
    }
  }

  if (!failure) {
    state_.SetServerState(requested);
  } else {
    LogSwitchFailure(*failure);
  }
  return failure;
}

ArmTele Commands::Command(const ArmTele& request) {
  const Failure failure = RunCommand(request);
  return BuildReply(request, seams_.clock->Now(), !failure, failure.value_or(""));
}

Commands::Failure Commands::ForceFeedbackOff(const core::ContextPtr& ctx) {
  Failure failure = SetBoolFailure(bridge_.OpenForceFeedback(ctx, false));
  seams_.process->SetForceFeedbackOffOwed(failure.has_value());
  return failure;
}

Commands::Failure Commands::Publish(const core::Status& published, const char* error_format) {
  if (published.ok()) return std::nullopt;
  log::Errorf(error_format, kErrPublish, published.error());
  return published.message();
}

Commands::Failure Commands::PoseData(const ArmTele& request) {
  if (Failure f = RequireState(arm_control::manual_control)) return f;
  std::optional<std::vector<double>> joints;
  if (request.req_massage().has_movj_canfd()) {
    const auto& position = request.req_massage().movj_canfd().position();
    joints.emplace(position.begin(), position.end());
  }
  state_.Update([&](arm_control::StateData&) { seams_.process->LastMainArmJointLocked() = joints; });
  return Publish(bridge_.SendControlTopic(joints.value_or(std::vector<double>{})),
                 "ErrorCode: %d, send control data err: %v");
}

Commands::Failure Commands::RunCommand(const ArmTele& request) {
  const conf::ServerConfig& config = seams_.config;
  const arm_control::ReqMassage& body = request.req_massage();
  switch (request.control_type()) {
    case arm_control::pose_data:
      return PoseData(request);
    case arm_control::unlock_slave_arm:
      return SetBoolFailure(bridge_.LockOrUnLockArm(ctx_, false));
    case arm_control::automatic_control: {
      if (Failure f = RequireState(arm_control::automatic)) return f;
      const auto change =
          body.has_automatic_dress_change() ? body.automatic_dress_change() : arm_control::Unknow;
      auto result = bridge_.DoAutoTask(ctx_, change);
      if (!result.ok()) return result.error().message();
      if (!result->Result.Status) return result->Result.Errmsg;
      return std::nullopt;
    }
    case arm_control::slave_ret_save_pose:
      return SetBoolFailure(bridge_.SlaveReturnSavePose(ctx_, true));
    case arm_control::open_air_valve: {
      const core::Status published = bridge_.SendSuctionCupActionTopic(true);
      log::Infof("ControlType_open_air_valve");
      return Publish(published, "ErrorCode: %d, send suction data err: %v");
    }
    case arm_control::close_air_valve: {
      const core::Status published = bridge_.SendSuctionCupActionTopic(false);
      log::Infof("ControlType_close_air_valve");
      return Publish(published, "ErrorCode: %d, send suction data err: %v");
    }
    case arm_control::lower_hook: {
      const core::Status published = bridge_.SendServoCtrlTopic(config.LowerHook);
      log::Infof("ControlType_lower_hook");
      return Publish(published, "ErrorCode: %d, send servo_ctrl data err: %v");
    }
    case arm_control::put_away_hook: {
      const core::Status published = bridge_.SendServoCtrlTopic(config.PutAwayHook);
      log::Infof("ControlType_put_away_hook");
      return Publish(published, "ErrorCode: %d, send servo_ctrl data err: %v");
    }
    case arm_control::start_rotate:
      return Publish(bridge_.SendServoMotorCtrlTopic(config.StartRotate),
                     "ErrorCode: %d, send start_rotate data err: %v");
    case arm_control::stop_rotate:
      return Publish(bridge_.SendServoMotorCtrlTopic(config.StopRotate),
                     "ErrorCode: %d, send stop_rotate data err: %v");
    case arm_control::jog_move: {
      if (Failure f = RequireState(arm_control::tele_idle)) return f;
      // Without a jog body there is no way to tell what to move: refuse rather than move zeros.
      const int type = body.has_jog_move() ? body.jog_move().controltype() : -1;
      if (type == 0) return JogFailure(bridge_.JogMove(ctx_, body.jog_move()));
      if (type == 1) return JogFailure(bridge_.JogMoveAxis(ctx_, body.jog_move()));
      return "jog type is unkonw";
    }
    case arm_control::open_force_feedback:
      if (body.has_open_force_feedback() && body.open_force_feedback()) {
        return SetBoolFailure(bridge_.OpenForceFeedback(ctx_, true));
      }
      return ForceFeedbackOff(ctx_);
    case arm_control::start_tele_control: {
      // The start is not abandoned when the stream ends: the task centre may be starting
      // teleoperation right then, and only its answer tells whether the arm must be made safe. The
      // bridge's call timeout still bounds the wait.
      const core::Status started = bridge_.StartArmControl(core::Context::Background());
      if (!started.ok()) {
        log::Errorf("ErrorCode: %d, task center start arm control err: %v", kErrTaskCenter, started.error());
        // Without the task centre's refusal the start may have taken effect all the same (an answer
        // late or lost): the arm is made safe at the end as after a start that succeeded.
        if (!started.error().Is(TaskCenterRefused())) arm_safe_armed_ = true;
        return started.message();
      }
      arm_safe_armed_ = true;
      return std::nullopt;
    }
    case arm_control::stop_tele_control: {
      const core::Status stopped = bridge_.StopArmControl(ctx_);
      if (!stopped.ok()) {
        log::Errorf("ErrorCode: %d, task center stop arm control err: %v", kErrTaskCenter, stopped.error());
        return stopped.message();
      }
      MakeArmSafe();
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

void Commands::Finish() {
  if (!arm_safe_armed_) return;
  arm_safe_armed_ = false;
  MakeArmSafe();
}

void Commands::MakeArmSafe() {
  // The stream's context may have ended already; the arm must be made safe all the same.
  const core::ContextPtr ctx = core::Context::Background();
  // From the real-time switch-off on, the arm reports model 0 while its force feedback stays on until
  // the last step: a switch away from manual control meanwhile must ask for the switch-off itself.
  seams_.process->SetForceFeedbackOffOwed(true);
  const conf::ServerConfig& config = seams_.config;
  if (SlaveArmModel() == 1) {
    if (const Failure f = SetBoolFailure(bridge_.SwitchModel(ctx, false))) LogSwitchFailure(*f);
  }
  if (const core::Status s = bridge_.CancelAutoTask(ctx); !s.ok()) {
    log::Errorf("ErrorCode: %d, cancel action err: %v", kErrCancelAction, s.error());
  }
  if (const core::Status s = bridge_.StopArmControl(ctx); !s.ok()) {
    log::Errorf("ErrorCode: %d, task center stop arm control err: %v", kErrTaskCenter, s.error());
  }
  if (const core::Status s = bridge_.SendServoMotorCtrlTopic(config.StopRotate); !s.ok()) {
    log::Errorf("ErrorCode: %d, send stop_rotate data err: %v", kErrPublish, s.error());
  }
  if (const core::Status s = bridge_.SendServoCtrlTopic(config.PutAwayHook); !s.ok()) {
    log::Errorf("ErrorCode: %d, send servo_ctrl data err: %v", kErrPublish, s.error());
  }
  if (const core::Status s = bridge_.SendSuctionCupActionTopic(false); !s.ok()) {
    log::Errorf("ErrorCode: %d, send suction data err: %v", kErrPublish, s.error());
  }
  if (const Failure f = ForceFeedbackOff(ctx)) LogSwitchFailure(*f);
}

}  // namespace teleop
