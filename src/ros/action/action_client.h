#pragma once

// A client of one ROS 2 action, for any action type (native messages of the binding runtime):
//
//   auto client = ros::ActionClient::Create(node, "/varnelpro_action/arm_task",
//                                           varnel_protocol_action::ArmTaskDecisionTypeSupport::Instance());
//   auto sent = (*client)->SendGoal(ctx, goal);               // a fresh random goal id
//   if (sent.status.ok() && sent.accepted()) {
//     auto result = (*client)->GetResult(ctx, sent.goal_id);  // once the goal has ended
//   }
//   auto cancel = (*client)->CancelAllGoals(ctx);              // zero goal id, zero stamp
//
// Calls block their thread until the answer comes or `ctx` ends; answers, feedback and status are
// delivered by the thread that spins the client's node (Node::Spin, Spinner), so any number of
// threads may call at once. No call applies a time limit of its own: bound a wait through `ctx`.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "action_msgs/native/msg/goal_status_array.h"
#include "action_msgs/native/srv/cancel_goal.h"
#include "core/context.h"
#include "core/status.h"
#include "ros/action/action_names.h"
#include "ros/action/goal.h"
#include "ros/qos.h"
#include "ros/service_types.h"
#include "ros/wait_set.h"
#include "rosidl/types.h"

namespace ros {

class Node;
class ServiceClient;
class Subscription;

class ActionClient : public std::enable_shared_from_this<ActionClient> {
 public:
  // Run on the thread that spins the node; they must not block. `feedback_message` is the action's
  // FeedbackMessage type (goal id and feedback), for every goal of the server, not only this
  // client's.
  using FeedbackCallback = std::function<void(const GoalID& id, const types::Message& feedback_message)>;
  using StatusCallback = std::function<void(const action_msgs_msg::GoalStatusArray& status)>;

  struct Options {
    QoS services = QoS::Services();
    QoS feedback = QoS::Default();
    QoS status = ActionStatusQoS();
    FeedbackCallback on_feedback;
    StatusCallback on_status;
  };

  // The answer to a goal: the send-goal response (the action's SendGoal response type, a
  // types::GoalResponseMessage), the goal's id and the call's status. On error there is no
  // response; the id is set whenever one was made. `sent` tells whether the request went out: a goal
  // whose call failed after that may have reached the server and may run there, one whose request
  // never went out does not.
  struct GoalReply {
    std::unique_ptr<types::Message> response;
    GoalID goal_id{};
    core::Status status;
    bool sent = false;

    bool accepted() const;
  };

  static core::Result<std::shared_ptr<ActionClient>> Create(const std::shared_ptr<Node>& node,
                                                            std::string_view action,
                                                            const types::ActionTypeSupport& type_support,
                                                            Options options);
  static core::Result<std::shared_ptr<ActionClient>> Create(const std::shared_ptr<Node>& node,
                                                            std::string_view action,
                                                            const types::ActionTypeSupport& type_support) {
    return Create(node, action, type_support, Options());
  }
  ~ActionClient();
  ActionClient(const ActionClient&) = delete;
  ActionClient& operator=(const ActionClient&) = delete;

  // Sends `goal` (the action's Goal type) under a fresh random id and waits for the server's answer.
  // A goal of another type, or no random id, fails before anything is sent.
  GoalReply SendGoal(const core::ContextPtr& ctx, const types::Message& goal);
  // The same under an id of the caller's choosing.
  GoalReply SendGoal(const core::ContextPtr& ctx, const GoalID& id, const types::Message& goal);

  // Asks for the result of a goal and waits until the server gives it, which it does once the goal
  // has ended (at once for a goal it does not know: status unknown, result defaults). The reply is
  // the action's GetResult response type (status and result).
  core::Result<std::unique_ptr<types::Message>> GetResult(const core::ContextPtr& ctx, const GoalID& id);

  // Sends a cancel request and waits for the answer. By the action protocol, a zero goal id with a
  // zero stamp cancels every goal; a zero id with a stamp, the goals accepted at or before it; an id
  // with a zero stamp, that goal; both, that goal and those accepted at or before the stamp.
  core::Result<action_msgs_srv::CancelGoal_Response> CancelGoal(
      const core::ContextPtr& ctx, const action_msgs_srv::CancelGoal_Request& request);
  core::Result<action_msgs_srv::CancelGoal_Response> CancelAllGoals(const core::ContextPtr& ctx);
  // Sends `requests` together, as many at once as the service takes (ServiceClient::CallEach), and
  // waits for their answers together until `ctx` ends; element i of the result answers requests[i].
  // `sent`, when given, tells for each whether its request went out.
  std::vector<core::Result<action_msgs_srv::CancelGoal_Response>> CancelGoals(
      const core::ContextPtr& ctx, const std::vector<action_msgs_srv::CancelGoal_Request>& requests,
      std::vector<bool>* sent = nullptr);

  // The whole server is matched: its three services and its feedback and status publishers.
  bool IsActionServerAvailable() const;
  core::Status WaitForActionServer(const core::ContextPtr& ctx) const;

  // The state of a goal as the last status array received gave it; none when that array did not
  // list it (or none came yet).
  std::optional<GoalState> LastKnownState(const GoalID& id) const;

  const ActionNames& names() const { return names_; }
  const types::ActionTypeSupport& type_support() const { return ts_; }

 private:
  ActionClient(std::shared_ptr<Node> node, ActionNames names, const types::ActionTypeSupport& ts,
               Options options)
      : node_(std::move(node)), names_(std::move(names)), ts_(ts), options_(std::move(options)) {}

  void OnFeedback(Subscription& sub);
  void OnStatus(Subscription& sub);

  std::shared_ptr<Node> node_;
  ActionNames names_;
  const types::ActionTypeSupport& ts_;
  Options options_;
  std::shared_ptr<ServiceClient> send_goal_;
  std::shared_ptr<ServiceClient> get_result_;
  std::shared_ptr<ServiceClient> cancel_goal_;
  std::shared_ptr<Subscription> feedback_;
  std::shared_ptr<Subscription> status_;
  WaitSet::Key feedback_key_ = 0;
  WaitSet::Key status_key_ = 0;

  mutable std::mutex states_mu_;
  std::map<GoalID, GoalState> states_;
};

}  // namespace ros
