// The simulated arm's task action: goals accepted or rejected as scripted, each accepted task run
// on a thread of its own with feedback per stage, ended as scripted or by a cancel request.
#include "message_text.h"
#include "rosidl/c_message.h"
#include "sim_arm.h"
#include "varnel_protocol/native/action/arm_task_decision.h"

namespace sim_arm {

namespace {

using varnel_protocol_action::ArmTaskDecision_Feedback;
using varnel_protocol_action::ArmTaskDecision_Result;

// Pads nanoseconds to nine digits: Sec 3 with Nanosec 5000 gives "3.000005000".
std::string StampText(const builtin_interfaces_msg::Time& t) {
  std::string ns = std::to_string(t.Nanosec);
  return std::to_string(t.Sec) + "." + std::string(9 - std::min<std::size_t>(9, ns.size()), '0') + ns;
}

}  // namespace

std::string SimArm::Text(const types::Message& message) {
  // MessageText reads the C layout, so the native message is copied into one first.
  types::CMessage c(message.GetTypeSupport());
  c.From(message);
  return MessageText(message.GetTypeSupport().TypeSupport(), c.get());
}

core::Status SimArm::ServeTasks() {
  ros::ActionServer::Callbacks cb;
  cb.on_goal = [this](const ros::GoalID& id, const types::Message& goal) {
    Task task;
    {
      std::lock_guard lock(script_mu_);
      task = task_;
      // Each accepted goal keeps the script that was current when it arrived, so a later SetTask
      // changes only new goals.
      if (!task.reject) accepted_[id] = task;
    }
    Observe({"goal", std::string(names::kArmTask), "id=" + ros::GoalIDText(id) + " " + Text(goal),
             TaskText(task)});
    (void)life_->WaitFor(task.decide);  // on the spinning thread: nothing else is served meanwhile
    return task.reject ? ros::GoalResponse::kReject : ros::GoalResponse::kAccept;
  };
  cb.on_accepted = [this](std::shared_ptr<ros::ServerGoalHandle> goal) {
    Task task;
    {
      std::lock_guard lock(script_mu_);
      task = accepted_[goal->goal_id()];
    }
    if (task.run_time.count() == 0 && task.stages == 0) {
      RunTask(goal, task);  // nothing to wait for: a thread would only add its start-up time
      return;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(runs_mu_);
    // Finished runs are pruned only when another goal is accepted.
    runs_.remove_if([](const TaskRun& run) { return run.done->load(); });
    runs_.push_back(TaskRun{done, core::Thread([this, goal, task, done] {
                              RunTask(goal, task);
                              // Set only after RunTask has returned, so RunningTasks counts a run
                              // until then.
                              done->store(true);
                            })});
  };
  cb.on_cancel = [this](const std::shared_ptr<ros::ServerGoalHandle>& goal) {
    std::lock_guard lock(script_mu_);
    auto it = accepted_.find(goal->goal_id());
    // Only a goal still in accepted_ with refuse_cancel is refused; every other goal is accepted.
    return it != accepted_.end() && it->second.refuse_cancel ? ros::CancelResponse::kReject
                                                             : ros::CancelResponse::kAccept;
  };
  cb.on_cancel_request = [this](const action_msgs_srv::CancelGoal_Request& request) {
    const auto& info = request.GoalInfo;
    Observe({"cancel", std::string(names::kArmTask),
             "goal_id=" + ros::GoalIDText(info.GoalId.Uuid) + " stamp=" + StampText(info.Stamp), ""});
  };
  cb.serve_cancel = [this](const action_msgs_srv::CancelGoal_Request& request) {
    std::lock_guard lock(script_mu_);
    auto it = accepted_.find(request.GoalInfo.GoalId.Uuid);
    // Returning false leaves the cancel request unanswered; that happens only for a request naming
    // an accepted goal scripted with silent_cancel.
    return it == accepted_.end() || !it->second.silent_cancel;
  };
  cb.on_result_request = [this](const ros::GoalID& id) {
    Observe({"result", std::string(names::kArmTask), "id=" + ros::GoalIDText(id), ""});
  };
  ros::ActionServer::Options options;
  options.result_timeout = options_.result_timeout;
  auto server =
      ros::ActionServer::Create(node_, options_.prefix + std::string(names::kArmTask),
                                varnel_protocol_action::ArmTaskDecisionTypeSupport::Instance(), cb, options);
  if (!server.ok()) return server.error();
  tasks_ = std::move(*server);
  return {};
}

void SimArm::RunTask(const std::shared_ptr<ros::ServerGoalHandle>& goal, const Task& task) {
  // Ends with a cancel request for the goal or with the arm.
  auto [ctx, cancel] = core::Context::WithCancel(life_);
  core::Registration canceled = goal->context()->OnDone(cancel);
  (void)goal->Execute();

  // A negative stage count acts as zero.
  const int stages = std::max(task.stages, 0);
  // A run of 200 ms in 2 stages gives steps of 100 ms, with feedback 1 at 100 ms and 2 at 200 ms;
  // with 0 stages the divisor is 1, the whole run is one wait, and no feedback is sent.
  const auto step = task.run_time / std::max(stages, 1);
  bool ended = stages == 0 && ctx->WaitFor(task.run_time);
  for (int stage = 1; stage <= stages && !ended; ++stage) {
    // A cancel or stop during a step ends the run before that stage's feedback.
    if ((ended = ctx->WaitFor(step))) break;
    ArmTaskDecision_Feedback feedback;
    feedback.RunStage = stage;
    (void)goal->PublishFeedback(feedback);
  }
  // The wind-down waits on life_, since ctx has already ended; a stopping arm cuts it short.
  if (goal->context()->Done() && !life_->Done()) (void)life_->WaitFor(task.wind_down);
  {
    std::lock_guard lock(script_mu_);
    // Dropped before the result, so cancel requests no longer find this goal's script.
    accepted_.erase(goal->goal_id());
  }
  if (life_->Done()) return;  // the arm stops: no result

  ArmTaskDecision_Result result;
  const std::string id = "id=" + ros::GoalIDText(goal->goal_id());
  // A cancel that ended the goal's context wins over the script, even after every stage has run.
  if (goal->context()->Done()) {
    result.Status = false;
    result.Errmsg = "task canceled";
    Observe({"task", std::string(names::kArmTask), id, "canceled"});
    (void)goal->Canceled(result);
  } else if (task.fail) {
    result.Status = false;
    result.StatusCode = task.code;
    // Only aborted results set StatusCode, to the scripted code.
    result.Errmsg = task.message.empty() ? "scripted failure" : task.message;
    Observe({"task", std::string(names::kArmTask), id, "aborted \"" + result.Errmsg + "\""});
    (void)goal->Abort(result);
  } else {
    result.Status = true;
    result.Errmsg = task.message;
    Observe({"task", std::string(names::kArmTask), id, "succeeded"});
    (void)goal->Succeed(result);
  }
}

std::size_t SimArm::RunningTasks() const {
  std::lock_guard lock(runs_mu_);
  std::size_t n = 0;
  // Counts the runs whose thread has not yet finished RunTask.
  for (const auto& run : runs_) n += run.done->load() ? 0 : 1;
  return n;
}

}  // namespace sim_arm
