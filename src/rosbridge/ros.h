#pragma once

// The server's one bridge to the robot's ROS 2 graph: two nodes (each in a ROS context of its own),
// the arm's service and action clients, the four control-topic publishers, the state-topic
// subscriptions and the shared arm state they fill.
//
//   ros::SetupRos();                                   // once, first thing in the entry function
//   std::shared_ptr<ros::Ros> bridge = ros::RosInstance();
//   bridge->LockOrUnLockArm(ctx, true);
//
// Set-up failures end the process with a panic record (status 2); a publisher that cannot be made
// is logged and left out, and publications on its topic then fail with an error naming the topic.
//
// Service calls (and the goal and cancel requests of the automatic task) wait at most the call
// timeout (settings::kRosCallTimeout) and end earlier with the caller's context. The wait for an
// automatic task's result has no limit of its own: it ends with the task or the caller's context.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "armclients/arm_task_decision_client.h"
#include "armclients/service_clients.h"
#include "armstate/shared_state.h"
#include "core/context.h"
#include "core/status.h"
#include "core/thread.h"
#include "log/log.h"
#include "robot/robot_common.pb.h"
#include "ros/context.h"
#include "ros/node.h"
#include "ros/publisher.h"
#include "ros/qos.h"
#include "ros/spinner.h"
#include "ros/subscription.h"
#include "rosbridge/started_tasks.h"
#include "teleop/arm_bridge.h"

namespace ros {

// Error code of the bridge's set-up and subscription failures.
inline constexpr std::uint32_t kRosErrorCode = 101300006;

struct RosOptions {
  std::uint32_t domain_id = 0;
  std::string service_node_name;
  std::string subscribe_node_name;
  // Put before every service, action and topic name on the graph; only tests set it, so that runs
  // sharing a domain keep apart. Topic names in the bridge's own API never carry it.
  std::string name_prefix;
  std::chrono::milliseconds call_timeout{10000};
  // Control topics whose publisher's creation is made to fail (tests).
  std::vector<std::string> left_out_publishers;
};

// The options of the process's bridge: the domain from ROS_DOMAIN_ID, the nodes named after the
// executable, the call timeout from its setting.
RosOptions DefaultRosOptions();

class Ros final : public teleop::ArmBridge {
 public:
  // Creates nodes, clients and publishers and starts the service-node spinner; every failure but a
  // publisher's writes a panic record and ends the process.
  static std::shared_ptr<Ros> Start(const RosOptions& options);
  ~Ros() override;
  Ros(const Ros&) = delete;
  Ros& operator=(const Ros&) = delete;

  // Service and action calls.
  core::Result<varnel_protocol_srv::TaskCenterSrv_Response> DoTaskCenter(const core::ContextPtr& ctx,
                                                                         robot_common::RobotModelID model,
                                                                         robot_common::RobotCmd cmd,
                                                                         const std::string& biz_data);
  core::Status StartArmControl(const core::ContextPtr& ctx) override;
  core::Status StopArmControl(const core::ContextPtr& ctx) override;
  core::Result<std_srvs_srv::SetBool_Response> LockOrUnLockArm(const core::ContextPtr& ctx,
                                                               bool lock) override;
  core::Result<std_srvs_srv::SetBool_Response> SwitchModel(const core::ContextPtr& ctx,
                                                           bool real_time) override;
  core::Result<std_srvs_srv::SetBool_Response> SlaveReturnSavePose(const core::ContextPtr& ctx,
                                                                   bool value) override;
  core::Result<std_srvs_srv::SetBool_Response> OpenForceFeedback(const core::ContextPtr& ctx,
                                                                 bool open) override;
  core::Result<varnel_protocol_srv::JogMove_Response> JogMove(const core::ContextPtr& ctx,
                                                              const arm_control::JogMove& body) override;
  core::Result<varnel_protocol_srv::JogPositionMove_Response> JogMoveAxis(
      const core::ContextPtr& ctx, const arm_control::JogMove& body) override;
  core::Result<varnel_protocol_action::ArmTaskDecision_GetResult_Response> DoAutoTask(
      const core::ContextPtr& ctx, arm_control::AutomaticDressChange change) override;
  // Asks the arm to cancel every goal of the action. Fails when a task that this bridge started and
  // has not seen end is left running and not being cancelled, by the arm's answer about every goal
  // and then about that task alone, or when the arm did not answer about that task; with no such
  // task there is nothing to check. The cancel waits at most one call timeout once it has begun;
  // cancels run one at a time.
  core::Status CancelAutoTask(const core::ContextPtr& ctx) override;

  // Publishers. Registering again for a topic closes the earlier publisher.
  core::Status RegisterPublisher(const std::string& topic, const rosidl_message_type_support_t* type_support,
                                 const std::optional<QoS>& qos = std::nullopt);
  core::Status SendControlTopic(const std::vector<double>& position) override;
  core::Status SendSuctionCupActionTopic(bool open) override;
  core::Status SendServoCtrlTopic(std::uint16_t value) override;
  core::Status SendServoMotorCtrlTopic(std::uint16_t value) override;

  // Subscriptions.
  void RequireTopic(const std::vector<std::string>& topics) override;
  bool ReleaseTopic(const std::vector<std::string>& topics) override;
  // Ends the current spinners and waits for them; returns holding the spinner lock.
  std::unique_lock<std::mutex> CancelSubscriptionSpinAndLock();
  // One spinner per subscription.
  void StartSubscriptionSpinAsync();
  // Takes what `sub` holds and converts it into the shared state (drops it while no stream is
  // admitted). Runs on the topic's spinner thread.
  void SubCallback(const std::string& topic, Subscription& sub);

  armstate::SharedState& StateData() override { return state_; }
  std::atomic<std::int64_t>& ServingCount() override { return serving_count_; }
  std::mutex& ServeMutex() override { return serve_mutex_; }

  const std::shared_ptr<Node>& service_node() const { return service_node_; }
  const std::shared_ptr<Node>& subscribe_node() const { return subscribe_node_; }
  // Topics with an open subscription, in name order.
  std::vector<std::string> SubscribedTopics() const;
  // The registered publisher and the open subscription of a topic, or none (diagnostics, tests).
  std::shared_ptr<Publisher> PublisherOf(const std::string& topic) const;
  std::shared_ptr<Subscription> SubscriptionOf(const std::string& topic) const;

 private:
  class CallScope;

  explicit Ros(RosOptions options) : options_(std::move(options)) {}

  void SetServiceNode();
  void SetSubcribeNode();
  void CreateClients();
  void RegisterPublishers();
  void serviceNodeSpinAsync();
  std::string OnGraph(const std::string& name) const { return options_.name_prefix + name; }
  core::Status Publish(const std::string& topic, const ::types::Message& message);
  core::Status TaskCenter(const core::ContextPtr& ctx, robot_common::RobotCmd cmd);
  // Of the goals a cancel of every goal left running and not being cancelled: those the arm still
  // runs by its answer about each alone, and those it did not answer about.
  struct Unsettled;
  // Asks the arm about each of `ids` alone, the answers awaited together within `scope`.
  Unsettled ConfirmUncancelled(const CallScope& scope, const std::vector<types::GoalID>& ids);
  // The outcome of a cancel of every goal answered with `response`.
  static core::Status CancelOutcome(const action_msgs_srv::CancelGoal_Response& response,
                                    const Unsettled& unsettled);
  // One SetBool call with its request record and, unless empty, its reply record. The records keep
  // the caller's source location: the formats are made where the texts are written.
  core::Result<std_srvs_srv::SetBool_Response> SetBool(const core::ContextPtr& ctx,
                                                       const std_srvs_srv::SetBoolClient& client, bool value,
                                                       logging::Format request_record,
                                                       logging::Format reply_record);
  // Cancels the current set of spinners and joins them; holds sub_spin_cancel_mutex_.
  bool StopSubscriptionSpinners();
  void subscriptionSpinner(const core::ContextPtr& ctx, const std::string& topic,
                           std::shared_ptr<Subscription> sub);

  const RosOptions options_;

  std::shared_ptr<Node> service_node_;
  std::shared_ptr<Node> subscribe_node_;
  std::atomic<std::int64_t> serving_count_{0};
  armstate::SharedState state_;
  std::mutex serve_mutex_;
  mutable std::mutex topic_mutex_;
  std::mutex reg_mutex_;
  std::mutex sub_spin_cancel_mutex_;

  std::map<std::string, std::shared_ptr<Subscription>> subscribers_;
  mutable std::mutex publishers_mu_;  // lookups never wait for a registration
  std::map<std::string, std::shared_ptr<Publisher>> publishers_;

  // Running subscription spinners (of every set).
  std::mutex wg_mu_;
  std::condition_variable wg_cv_;
  int subscribe_wg_ = 0;
  std::vector<core::Thread> spinner_threads_;  // under sub_spin_cancel_mutex_

  std::unique_ptr<varnel_protocol_srv::TaskCenterSrvClient> do_task_service_;
  std::unique_ptr<std_srvs_srv::SetBoolClient> lock_arm_service_;
  std::unique_ptr<std_srvs_srv::SetBoolClient> switch_state_service_;
  std::unique_ptr<std_srvs_srv::SetBoolClient> slave_return_save_pose_service_;
  std::unique_ptr<std_srvs_srv::SetBoolClient> force_feedback_service_;
  std::unique_ptr<varnel_protocol_srv::JogMoveClient> jog_move_service_;
  std::unique_ptr<varnel_protocol_srv::JogPositionMoveClient> jog_position_move_service_;
  std::unique_ptr<varnel_protocol_action::ArmTaskDecisionClient> arm_task_decision_action_client_;

  // Shared with the action's status callback, which may run while the bridge goes.
  std::shared_ptr<StartedTasks> started_tasks_ = std::make_shared<StartedTasks>();
  // One cancel at a time: what one answer listed as being cancelled is recorded before the next
  // answer is judged. A cancel holds it for at most about one call timeout.
  std::mutex cancel_mu_;

  core::ContextPtr spin_service_node_ctx_;
  core::CancelFunc cancel_service_spin_;
  std::unique_ptr<Spinner> service_spinner_;
  core::ContextPtr spin_subscribe_node_ctx_;  // absent before the first set of spinners
  core::CancelFunc cancel_subscription_spin_;
};

// Sets the process's bridge up once, with DefaultRosOptions(); later calls do nothing.
void SetupRos();
// The process's bridge; empty before SetupRos().
std::shared_ptr<Ros> RosInstance();

// Teleoperation start and stop at the task centre through the process's bridge.
core::Status StartArmControl(const core::ContextPtr& ctx = core::Context::Background());
core::Status StopArmControl(const core::ContextPtr& ctx = core::Context::Background());

}  // namespace ros
