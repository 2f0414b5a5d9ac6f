#pragma once

// The typed client of the arm's automatic tasks, varnel_protocol/action/ArmTaskDecision
// ("/varnelpro_action/arm_task"): it holds one ROS action client and nothing else.
//
//   auto tasks = varnel_protocol_action::NewArmTaskDecisionClient(node, "/varnelpro_action/arm_task");
//   auto sent = (*tasks)->SendGoal(ctx, goal);                // fresh random goal id
//   if (sent.status.ok() && sent.response->Accepted) {
//     auto result = (*tasks)->GetResult(ctx, sent.goal_id);   // waits until the task has ended
//   }
//   (*tasks)->CancelGoal(ctx, action_msgs_srv::CancelGoal_Request(types::kZeroValued));  // all goals
//
// Replies come through the spinning of the node that owns the client. No call applies a time limit
// of its own; the call context is the only way to end a wait.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "action_msgs/native/srv/cancel_goal.h"
#include "core/context.h"
#include "core/status.h"
#include "ros/action/action_client.h"
#include "varnel_protocol/native/action/arm_task_decision.h"

namespace varnel_protocol_action {

class ArmTaskDecisionClient {
 public:
  // Feedback of every goal of the server, with its goal id; runs on the node's spinning thread and
  // must not block.
  using FeedbackCallback =
      std::function<void(const types::GoalID& id, const ArmTaskDecision_Feedback& feedback)>;

  struct Options {
    ros::QoS services = ros::QoS::Services();
    ros::QoS feedback = ros::QoS::Default();
    ros::QoS status = ros::ActionStatusQoS();
    FeedbackCallback on_feedback;
    ros::ActionClient::StatusCallback on_status;
  };

  // The server's answer to a goal (none when the call failed), the goal's id, the call's status and
  // whether the request went out (a goal whose call failed after that may run on the arm all the
  // same).
  struct SendGoalReply {
    std::optional<ArmTaskDecision_SendGoal_Response> response;
    types::GoalID goal_id{};
    core::Status status;
    bool sent = false;
  };

  explicit ArmTaskDecisionClient(std::shared_ptr<ros::ActionClient> client) : client_(std::move(client)) {}
  ArmTaskDecisionClient(const ArmTaskDecisionClient&) = delete;
  ArmTaskDecisionClient& operator=(const ArmTaskDecisionClient&) = delete;

  // Gives the goal a fresh random id, sends it on the goal service and waits for the answer. When
  // the request cannot be made, the error comes back and nothing is sent.
  SendGoalReply SendGoal(const core::ContextPtr& ctx, const ArmTaskDecision_Goal& goal) const;
  // The same under an id of the caller's choosing.
  SendGoalReply SendGoal(const core::ContextPtr& ctx, const types::GoalID& id,
                         const ArmTaskDecision_Goal& goal) const;
  // Waits for the result of a goal, which the server gives once the goal has ended.
  core::Result<ArmTaskDecision_GetResult_Response> GetResult(const core::ContextPtr& ctx,
                                                             const types::GoalID& id) const;
  // A request with an all-zero goal id and a zero stamp cancels every goal.
  core::Result<action_msgs_srv::CancelGoal_Response> CancelGoal(
      const core::ContextPtr& ctx, const action_msgs_srv::CancelGoal_Request& request) const;
  // Several cancel requests at once, answered together (ros::ActionClient::CancelGoals).
  std::vector<core::Result<action_msgs_srv::CancelGoal_Response>> CancelGoals(
      const core::ContextPtr& ctx, const std::vector<action_msgs_srv::CancelGoal_Request>& requests,
      std::vector<bool>* sent = nullptr) const;

  ros::ActionClient& action_client() const { return *client_; }

 private:
  std::shared_ptr<ros::ActionClient> client_;
};

core::Result<std::unique_ptr<ArmTaskDecisionClient>> NewArmTaskDecisionClient(
    const std::shared_ptr<ros::Node>& node, std::string_view action,
    ArmTaskDecisionClient::Options options = ArmTaskDecisionClient::Options());

}  // namespace varnel_protocol_action
