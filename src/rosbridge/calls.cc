// The arm's service and action calls.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "rosbridge/log_forms.h"
#include "rosbridge/ros.h"

namespace ros {

// The context of one call: it ends with the service-node spinner's token, with the caller's
// context, and, for a bounded call, when the call timeout passes. A wait that ran out of time gives
// an error that names the service and the limit.
class Ros::CallScope {
 public:
  CallScope(const Ros& ros, const core::ContextPtr& caller, std::string what, bool bounded)
      : what_(std::move(what)), timeout_(ros.options_.call_timeout) {
    if (bounded) {
      std::tie(ctx_, cancel_) = core::Context::WithTimeout(ros.spin_service_node_ctx_, timeout_);
    } else {
      std::tie(ctx_, cancel_) = core::Context::WithCancel(ros.spin_service_node_ctx_);
    }
    if (caller) caller_done_ = caller->OnDone(cancel_);
    caller_ = caller;
  }
  ~CallScope() {
    caller_done_.Reset();
    cancel_();
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  const core::ContextPtr& ctx() const { return ctx_; }
  bool CallerEnded() const { return caller_ && caller_->Done(); }

  core::Error Explain(const core::Error& error) const {
    const bool ended_by_context =
        error.IsCode(core::Code::kCanceled) || error.IsCode(core::Code::kDeadlineExceeded);
    if (!ended_by_context || !ctx_->Done()) return error;
    // The caller's own reason, not the one its end handed on to the call's context.
    if (caller_ && caller_->Done()) return *caller_->Err();
    if (!ctx_->Err()->IsCode(core::Code::kDeadlineExceeded)) return error;
    return core::Error::WrapStatus(
        core::Code::kDeadlineExceeded,
        "no answer from " + what_ + " within " + std::to_string(timeout_.count()) + " ms: " + error.message(),
        error);
  }

 private:
  std::string what_;
  std::chrono::milliseconds timeout_;
  core::ContextPtr ctx_;
  core::CancelFunc cancel_;
  core::ContextPtr caller_;
  core::Registration caller_done_;
};

namespace {

// The typed clients' reply as a result: the response, or the call's error.
template <class Reply>
auto ResultOf(const Reply& reply, const auto& scope)
    -> core::Result<typename decltype(reply.response)::value_type> {
  if (!reply.status.ok()) return scope.Explain(reply.status.error());
  return *reply.response;
}

template <class T>
const T* Pointer(const core::Result<T>& result) {
  return result.ok() ? &*result : nullptr;
}

std::string ReturnCodeText(std::int8_t code) {
  using R = action_msgs_srv::CancelGoal_Response;
  const std::string number = std::to_string(code);
  switch (code) {
    case R::ERROR_NONE:
      return number + " (ERROR_NONE)";
    case R::ERROR_REJECTED:
      return number + " (ERROR_REJECTED)";
    case R::ERROR_UNKNOWN_GOAL_ID:
      return number + " (ERROR_UNKNOWN_GOAL_ID)";
    case R::ERROR_GOAL_TERMINATED:
      return number + " (ERROR_GOAL_TERMINATED)";
    default:
      return number;
  }
}

}  // namespace

core::Result<varnel_protocol_srv::TaskCenterSrv_Response> Ros::DoTaskCenter(const core::ContextPtr& ctx,
                                                                            robot_common::RobotModelID model,
                                                                            robot_common::RobotCmd cmd,
                                                                            const std::string& biz_data) {
  CallScope scope(*this, ctx, do_task_service_->service_name(), true);
  varnel_protocol_srv::TaskCenterSrv_Request request;
  request.ModelId = model;
  request.Cmd = cmd;
  request.BizData.assign(biz_data.begin(), biz_data.end());
  log::Infof("doTaskService modelID is %s, cmdID is %s", model, cmd);
  return ResultOf(do_task_service_->Send(scope.ctx(), request), scope);
}

core::Status Ros::TaskCenter(const core::ContextPtr& ctx, robot_common::RobotCmd cmd) {
  auto response = DoTaskCenter(ctx, robot_common::MODEL_MANUAL, cmd, "");
  if (!response.ok()) return response.error();
  if (response->Status != 0) {
    return core::Error::Wrap("center: " + response->Errmsg, teleop::TaskCenterRefused());
  }
  return {};
}

core::Status Ros::StartArmControl(const core::ContextPtr& ctx) {
  return TaskCenter(ctx, robot_common::CMD_ARM_TELE_START);
}

core::Status Ros::StopArmControl(const core::ContextPtr& ctx) {
  return TaskCenter(ctx, robot_common::CMD_ARM_TELE_STOP);
}

core::Result<std_srvs_srv::SetBool_Response> Ros::SetBool(const core::ContextPtr& ctx,
                                                          const std_srvs_srv::SetBoolClient& client,
                                                          bool value, logging::Format request_record,
                                                          logging::Format reply_record) {
  CallScope scope(*this, ctx, client.service_name(), true);
  std_srvs_srv::SetBool_Request request;
  request.Data = value;
  log::Infof(request_record, value);
  auto ret = ResultOf(client.Send(scope.ctx(), request), scope);
  if (!reply_record.text.empty()) log::Infof(reply_record, Pointer(ret), ret.status());
  return ret;
}

core::Result<std_srvs_srv::SetBool_Response> Ros::LockOrUnLockArm(const core::ContextPtr& ctx, bool lock) {
  return SetBool(ctx, *lock_arm_service_, lock, "lockArmService lock is %v", "");
}

core::Result<std_srvs_srv::SetBool_Response> Ros::SwitchModel(const core::ContextPtr& ctx, bool real_time) {
  return SetBool(ctx, *switch_state_service_, real_time, "switchStateService isRealTime is %v",
                 "switchStateService ret: %v, err: %v");
}

core::Result<std_srvs_srv::SetBool_Response> Ros::SlaveReturnSavePose(const core::ContextPtr& ctx,
                                                                      bool value) {
  return SetBool(ctx, *slave_return_save_pose_service_, value, "slaveReturnSavePoseService is %v",
                 "slaveReturnSavePoseService ret: %v, err: %v");
}

core::Result<std_srvs_srv::SetBool_Response> Ros::OpenForceFeedback(const core::ContextPtr& ctx, bool open) {
  return SetBool(ctx, *force_feedback_service_, open, "OpenForceFeedbackService is %v",
                 "OpenForceFeedbackService ret: %v, err: %v");
}

core::Result<varnel_protocol_srv::JogMove_Response> Ros::JogMove(const core::ContextPtr& ctx,
                                                                 const arm_control::JogMove& body) {
  CallScope scope(*this, ctx, jog_move_service_->service_name(), true);
  varnel_protocol_srv::JogMove_Request request;
  request.Joint1 = body.joint1();
  request.Joint2 = body.joint2();
  request.Joint3 = body.joint3();
  request.Joint4 = body.joint4();
  request.Joint5 = body.joint5();
  request.Joint6 = body.joint6();
  log::Infof("JogMove is %v", body);
  auto ret = ResultOf(jog_move_service_->Send(scope.ctx(), request), scope);
  log::Infof("JogMove ret: %v, err: %v", Pointer(ret), ret.status());
  return ret;
}

core::Result<varnel_protocol_srv::JogPositionMove_Response> Ros::JogMoveAxis(
    const core::ContextPtr& ctx, const arm_control::JogMove& body) {
  CallScope scope(*this, ctx, jog_position_move_service_->service_name(), true);
  varnel_protocol_srv::JogPositionMove_Request request;
  request.X = body.x();
  request.Y = body.y();
  request.Z = body.z();
  log::Infof("JogAxisMove is %v", body);
  auto ret = ResultOf(jog_position_move_service_->Send(scope.ctx(), request), scope);
  log::Infof("JogAxisMove ret: %v, err: %v", Pointer(ret), ret.status());
  return ret;
}

core::Result<varnel_protocol_action::ArmTaskDecision_GetResult_Response> Ros::DoAutoTask(
    const core::ContextPtr& ctx, arm_control::AutomaticDressChange change) {
  const std::string action = arm_task_decision_action_client_->action_client().names().action;
  varnel_protocol_action::ArmTaskDecision_Goal goal;
  goal.TaskMode = 6;
  // Releasing the tool is the task's default command.
  if (change != arm_control::Release) goal.CmdId = change;
  log::Infof("send goal: %v", goal);

  auto made = ros::NewGoalID();
  if (!made.ok()) return made.error();
  const types::GoalID id = *made;
  // In the record before the request goes out, so that a cancel answered meanwhile that names the
  // goal is not lost on it.
  started_tasks_->Sending(id);
  {
    CallScope scope(*this, ctx, action, true);
    auto sent = arm_task_decision_action_client_->SendGoal(scope.ctx(), id, goal);
    if (!sent.status.ok()) {
      // Once the request is out, the arm may have accepted the goal all the same (its answer late,
      // lost or cut off by the caller's end): a later cancel asks the arm about it. A request that
      // never went out started nothing.
      if (sent.sent) {
        started_tasks_->Unanswered(id);
      } else {
        started_tasks_->NotStarted(id);
      }
      return scope.Explain(sent.status.error());
    }
    log::Infof("send goal resp: %v", *sent.response);
    if (!sent.response->Accepted) {
      started_tasks_->NotStarted(id);
      return core::Error::Plain("goal was rejected");
    }
  }
  started_tasks_->Started(id);
  log::Infof("get result id: %v", id);

  // The task may run long: only the caller's context ends this wait.
  CallScope scope(*this, ctx, action, false);
  core::Result<varnel_protocol_action::ArmTaskDecision_GetResult_Response> got =
      arm_task_decision_action_client_->GetResult(scope.ctx(), id);
  // The server answers once the task has ended, or at once when it knows the task no more. A wait
  // that ended otherwise leaves the task running on the arm as far as this server knows.
  if (got.ok()) started_tasks_->Ended(id);
  if (!got.ok()) got = scope.Explain(got.error());
  log::Infof("got result: %v", Pointer(got));
  return got;
}

struct Ros::Unsettled {
  std::vector<types::GoalID> refused;
  std::vector<types::GoalID> unanswered;
  std::vector<types::GoalID> unasked;  // they could not be asked about in the cancel's time
  std::vector<types::GoalID> unknown_yet;  // the arm does not know them, but has not answered them either
  std::optional<core::Error> caller_end;  // why the caller stopped waiting for an answer, if it did
};

Ros::Unsettled Ros::ConfirmUncancelled(const CallScope& scope, const std::vector<types::GoalID>& ids) {
  using R = action_msgs_srv::CancelGoal_Response;
  // A cancel of each goal alone, awaited together (as many in flight as the service takes) within
  // what is left of the cancel's time: the arm names a goal that has ended or that it no longer
  // knows, and cancels one that it now lets go. The newest first: the task most likely running is
  // asked about even when older ones leave the arm silent until the time runs out.
  const std::vector<types::GoalID> newest_first(ids.rbegin(), ids.rend());
  std::vector<action_msgs_srv::CancelGoal_Request> requests;
  for (const types::GoalID& id : newest_first) {
    action_msgs_srv::CancelGoal_Request request(types::kZeroValued);
    request.GoalInfo.GoalId.Uuid = id;
    requests.push_back(std::move(request));
  }
  std::vector<bool> sent;
  const auto answers = arm_task_decision_action_client_->CancelGoals(scope.ctx(), requests, &sent);
  Unsettled unsettled;
  // Where each goal is counted if it is still unsettled once every answer is in.
  std::vector<std::vector<types::GoalID>*> kind(newest_first.size(), &unsettled.refused);
  for (std::size_t i = 0; i < newest_first.size(); ++i) {
    const types::GoalID& id = newest_first[i];
    const auto& answer = answers[i];
    if (!answer.ok()) {
      kind[i] = sent[i] ? &unsettled.unanswered : &unsettled.unasked;
      if (scope.CallerEnded()) unsettled.caller_end = scope.Explain(answer.error());
    } else if (answer->ReturnCode == R::ERROR_GOAL_TERMINATED) {
      started_tasks_->Ended(id);
    } else if (answer->ReturnCode == R::ERROR_UNKNOWN_GOAL_ID) {
      // A goal the arm has not answered may reach it, or be decided, after this answer. One call
      // timeout after its call ended it has had the time an answer is given.
      if (!started_tasks_->Unknown(id, options_.call_timeout)) kind[i] = &unsettled.unknown_yet;
    } else {
      started_tasks_->Canceling(answer->GoalsCanceling);
    }
  }
  // Meanwhile the status topic may have told of a goal being cancelled by another client, or ended.
  const std::vector<types::GoalID> still = started_tasks_->Uncancelled(newest_first);
  for (std::size_t i = 0; i < newest_first.size(); ++i) {
    if (std::ranges::find(still, newest_first[i]) != still.end()) kind[i]->push_back(newest_first[i]);
  }
  return unsettled;
}

// The arm refused, by its answer or by leaving a task out of the goals it cancels; it does not know a
// task it has not answered yet; it did not answer about a task, or could not be asked.
core::Status Ros::CancelOutcome(const action_msgs_srv::CancelGoal_Response& response,
                                const Unsettled& unsettled) {
  auto more = [](std::size_t n) { return n == 0 ? std::string() : " and " + std::to_string(n) + " more"; };
  if (!unsettled.refused.empty()) {
    const std::string refused = "the arm did not cancel the running automatic task: return code " +
                                ReturnCodeText(response.ReturnCode);
    if (response.ReturnCode != action_msgs_srv::CancelGoal_Response::ERROR_NONE) {
      return core::Error::Plain(refused);
    }
    return core::Error::Plain(refused + ", the task not among the goals canceling");
  }
  if (!unsettled.unknown_yet.empty()) {
    return core::Error::Plain(logging::Sprintf("the arm does not know task %v", unsettled.unknown_yet.front()) +
                              more(unsettled.unknown_yet.size() - 1) +
                              " yet, though it has not answered the goal: it may still start it");
  }
  if (unsettled.unanswered.empty() && unsettled.unasked.empty()) return {};
  // The caller's own end is no silence of the arm's.
  if (unsettled.caller_end) return *unsettled.caller_end;
  std::string text;
  if (!unsettled.unanswered.empty()) {
    text = logging::Sprintf("the arm did not answer about task %v", unsettled.unanswered.front()) +
           more(unsettled.unanswered.size() - 1);
  }
  // Asked about nothing (no time was left, or the request could not be written), the arm said nothing
  // about those tasks either.
  if (!unsettled.unasked.empty()) {
    if (text.empty()) {
      text = logging::Sprintf("the arm could not be asked about task %v", unsettled.unasked.front()) +
             more(unsettled.unasked.size() - 1) + " in time";
    } else {
      text += "; it could not be asked about " + std::to_string(unsettled.unasked.size()) + " more in time";
    }
  }
  return core::Error::Plain(text);
}

core::Status Ros::CancelAutoTask(const core::ContextPtr& ctx) {
  // The scope below bounds the whole cancel once it holds the lock: one that waits for the lock waits
  // at most that long for the cancel under way.
  std::lock_guard serial(cancel_mu_);
  // In this order, so that a goal whose answer comes in between is in one of the two at least.
  const std::vector<types::GoalID> on_their_way = started_tasks_->OnTheirWay();
  std::vector<types::GoalID> asked_for = started_tasks_->Open();
  const std::string action = arm_task_decision_action_client_->action_client().names().action;
  core::Status st;
  {
    CallScope scope(*this, ctx, action, true);
    // A zero goal id with a zero stamp cancels every goal of the action server.
    auto canceled = arm_task_decision_action_client_->CancelGoal(
        scope.ctx(), action_msgs_srv::CancelGoal_Request(types::kZeroValued));
    if (!canceled.ok()) {
      st = scope.Explain(canceled.error());
    } else {
      started_tasks_->Canceling(canceled->GoalsCanceling);
      // A task being cancelled already is not listed again (an action server answers a cancel of
      // goals that are all canceling with ERROR_REJECTED), and one that has just ended is not listed
      // at all: only a task still running and not being cancelled counts against the answer. One
      // started since was not asked about.
      //
      // A goal whose request was on its way as the cancel began (the operator's automatic task and
      // its cancel sent one right after the other) may have reached the arm before the cancel or
      // after it: once its answer is in, which its own call timeout bounds, it is judged with the
      // others, and asking about it alone cancels it if the arm took it after.
      if (!on_their_way.empty()) {
        started_tasks_->AwaitSent(scope.ctx(), on_their_way);
        for (const types::GoalID& id : on_their_way) {
          if (std::ranges::find(asked_for, id) == asked_for.end()) asked_for.push_back(id);
        }
      }
      const std::vector<types::GoalID> uncancelled = started_tasks_->Uncancelled(asked_for);
      st = CancelOutcome(*canceled,
                         uncancelled.empty() ? Unsettled() : ConfirmUncancelled(scope, uncancelled));
    }
  }
  log::Infof("CancelAutoTask err is %v", st);
  return st;
}

}  // namespace ros
