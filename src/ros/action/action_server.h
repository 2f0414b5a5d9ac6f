#pragma once

// A server of one ROS 2 action, for any action type (native messages of the binding runtime).
//
//   ros::ActionServer::Callbacks cb;
//   cb.on_goal = [](const ros::GoalID&, const types::Message& goal) { return ros::GoalResponse::kAccept; };
//   cb.on_accepted = [&](std::shared_ptr<ros::ServerGoalHandle> goal) {
//     workers.emplace_back([goal] {                 // the work runs on a thread of the owner's
//       goal->Execute();
//       goal->PublishFeedback(feedback);
//       goal->Succeed(result);                     // answers every waiting get_result
//     });
//   };
//   auto server = ros::ActionServer::Create(node, "/varnelpro_action/arm_task", type_support, cb);
//
// Requests are served by the thread that spins the server's node; the callbacks run there and must
// not block. Goal handles may be used from any thread. The status array goes out on every change of
// a goal's state. Ended goals keep their result for `result_timeout`; the server forgets them when it
// next serves a request after that.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "action_msgs/native/srv/cancel_goal.h"
#include "core/context.h"
#include "core/event.h"
#include "core/status.h"
#include "ros/action/action_names.h"
#include "ros/action/goal.h"
#include "ros/qos.h"
#include "ros/service_types.h"
#include "rosidl/types.h"

namespace ros {

class Node;
class Publisher;
class ServiceServer;
class ActionServer;

enum class GoalResponse { kReject, kAccept };
enum class CancelResponse { kReject, kAccept };

// An accepted goal, as the server's owner sees it.
class ServerGoalHandle {
 public:
  const GoalID& goal_id() const { return id_; }
  // The goal (the action's Goal type).
  const types::Message& goal() const { return *goal_; }
  // When the server accepted it, on the node's clock.
  std::chrono::nanoseconds accepted_at() const { return accepted_at_; }
  // Unknown once the server is gone or has forgotten the goal.
  GoalState state() const;
  // Ends when a cancel request for the goal is accepted, when the goal ends, or when the server is
  // destroyed: long work waits on it.
  const core::ContextPtr& context() const { return ctx_; }

  // State changes; each fails (FailedPrecondition) when the goal's state does not allow it, and
  // publishes the new status array otherwise. The three ends take the result (the action's Result
  // type) and answer every waiting get_result request.
  core::Status Execute();
  core::Status Succeed(const types::Message& result);
  core::Status Abort(const types::Message& result);
  core::Status Canceled(const types::Message& result);
  // Feedback (the action's Feedback type) for this goal.
  core::Status PublishFeedback(const types::Message& feedback);

 private:
  friend class ActionServer;
  ServerGoalHandle(std::weak_ptr<ActionServer> server, GoalID id, std::unique_ptr<types::Message> goal,
                   std::chrono::nanoseconds accepted_at);

  std::weak_ptr<ActionServer> server_;
  GoalID id_;
  std::unique_ptr<types::Message> goal_;
  std::chrono::nanoseconds accepted_at_;
  core::ContextPtr ctx_;
  core::CancelFunc end_;
};

class ActionServer : public std::enable_shared_from_this<ActionServer> {
 public:
  struct Callbacks {
    // Accept or reject a new goal (the action's Goal type). Required.
    std::function<GoalResponse(const GoalID& id, const types::Message& goal)> on_goal;
    // Runs after the client has its answer; starts the work (off the spinning thread). Required.
    std::function<void(std::shared_ptr<ServerGoalHandle> goal)> on_accepted;
    // Whether a cancel request may cancel this goal; without it every request is accepted.
    std::function<CancelResponse(const std::shared_ptr<ServerGoalHandle>& goal)> on_cancel;
    // Optional: see every cancel and result request as it comes, before it is served (for records).
    std::function<void(const action_msgs_srv::CancelGoal_Request& request)> on_cancel_request;
    std::function<void(const GoalID& id)> on_result_request;
    // Optional: whether a cancel request is served at all; one it declines is left without an answer
    // and changes nothing (a server that goes silent, for tests). Without it every request is served.
    std::function<bool(const action_msgs_srv::CancelGoal_Request& request)> serve_cancel;
  };

  struct Options {
    QoS services = QoS::Services();
    QoS feedback = QoS::Default();
    QoS status = ActionStatusQoS();
    std::chrono::milliseconds reply_match_timeout{100};
    std::chrono::nanoseconds result_timeout = std::chrono::minutes(15);
  };

  static core::Result<std::shared_ptr<ActionServer>> Create(const std::shared_ptr<Node>& node,
                                                            std::string_view action,
                                                            const types::ActionTypeSupport& type_support,
                                                            Callbacks callbacks, Options options);
  static core::Result<std::shared_ptr<ActionServer>> Create(const std::shared_ptr<Node>& node,
                                                            std::string_view action,
                                                            const types::ActionTypeSupport& type_support,
                                                            Callbacks callbacks) {
    return Create(node, action, type_support, std::move(callbacks), Options());
  }
  // Ends the context of every goal handle still held.
  ~ActionServer();
  ActionServer(const ActionServer&) = delete;
  ActionServer& operator=(const ActionServer&) = delete;

  // The goals the server knows (ended ones until they expire), oldest first.
  std::vector<std::shared_ptr<ServerGoalHandle>> Goals() const;

  const ActionNames& names() const { return names_; }
  const types::ActionTypeSupport& type_support() const { return ts_; }

 private:
  friend class ServerGoalHandle;

  struct Goal {
    std::shared_ptr<ServerGoalHandle> handle;
    GoalState state = GoalState::kAccepted;
    std::unique_ptr<types::Message> result;  // once ended
    std::chrono::steady_clock::time_point ended;
    std::vector<RequestId> waiting;  // get_result calls to answer when it ends
  };

  ActionServer(std::shared_ptr<Node> node, ActionNames names, const types::ActionTypeSupport& ts,
               Callbacks callbacks, Options options)
      : node_(std::move(node)),
        names_(std::move(names)),
        ts_(ts),
        callbacks_(std::move(callbacks)),
        options_(options) {}

  // Waits until Create has finished; true when the server is complete.
  bool Created();
  void HandleSendGoal(const RequestId& id, const void* request);
  bool HandleGetResult(const RequestId& id, const void* request, void* response);
  bool HandleCancelGoal(const void* request, void* response);

  core::Status Change(const GoalID& id, GoalEvent event, const types::Message* result);
  core::Status PublishFeedback(const GoalID& id, const types::Message& feedback);
  GoalState StateOf(const GoalID& id) const;
  void PublishStatus();
  void SendResult(const RequestId& to, GoalState state, const types::Message* result);
  // Forgets goals whose result has been kept long enough; true when it forgot any. Called with mu_
  // held; the caller publishes the status once it has let go of mu_.
  bool ExpireLocked();

  std::shared_ptr<Node> node_;
  ActionNames names_;
  const types::ActionTypeSupport& ts_;
  Callbacks callbacks_;
  Options options_;
  std::shared_ptr<ServiceServer> send_goal_;
  std::shared_ptr<ServiceServer> get_result_;
  std::shared_ptr<ServiceServer> cancel_goal_;
  std::shared_ptr<Publisher> feedback_;
  std::shared_ptr<Publisher> status_;
  // Set once Create has finished, well or not: the node may already spin, and a request that comes
  // meanwhile waits for the endpoints above.
  core::Event created_;

  mutable std::mutex mu_;
  std::map<GoalID, Goal> goals_;
  std::vector<GoalID> order_;  // acceptance order, for the status array
  // Serialises status publication, so that the array published last is the newest.
  std::mutex status_mu_;
};

}  // namespace ros
