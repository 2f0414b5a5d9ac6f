// The bridge's set-up: contexts, nodes, clients, publishers and the service-node spinner, and the
// process's one bridge.
#include <algorithm>
#include <utility>

#include "log/log.h"
#include "rosbridge/names.h"
#include "rosbridge/ros.h"
#include "sensor_msgs/native/msg/joint_state.h"
#include "sensor_msgs/native/register.h"
#include "settings/settings.h"
#include "std_msgs/native/msg/bool.h"
#include "std_msgs/native/msg/u_int16.h"
#include "std_msgs/native/register.h"
#include "std_srvs/native/register.h"
#include "unique/unique.h"
#include "varnel_protocol/native/register.h"

namespace ros {

namespace {

Arguments parseArgsMust(const std::vector<std::string>& args) {
  auto parsed = ParseArguments(args);
  if (!parsed.ok()) {
    log::Panicf("ErrorCode: %d, failed to parse args: %v", kRosErrorCode, parsed.error().message());
  }
  return *parsed;
}

// Both of the bridge's contexts: the ROS arguments of the robot's launch files and the domain of
// the options (ROS time is the only clock this layer has).
core::Result<std::shared_ptr<Context>> newDefaultRCLContext(std::uint32_t domain_id) {
  const std::vector<std::string> args = {"--ros-args", "--log-level", "INFO"};
  (void)parseArgsMust(args);
  return Context::Create({.domain_id = domain_id, .arguments = args});
}

core::Result<std::shared_ptr<Node>> newNode(std::uint32_t domain_id, const std::string& name) {
  auto context = newDefaultRCLContext(domain_id);
  if (!context.ok()) return context.error();
  return Node::Create(*context, name, "/");
}

std::shared_ptr<Node> NodeOrPanic(std::uint32_t domain_id, const std::string& name) {
  auto node = newNode(domain_id, name);
  if (!node.ok()) log::Panicf("failed to init ros node(%s),  err is %s", name, node.error().message());
  return *node;
}

template <class Client>
std::unique_ptr<Client> ClientOrPanic(core::Result<std::unique_ptr<Client>> client) {
  if (!client.ok()) log::Panicf("ErrorCode: %d, %v", kRosErrorCode, client.error());
  return std::move(*client);
}

}  // namespace

RosOptions DefaultRosOptions() {
  RosOptions options;
  options.domain_id = DomainIdFromEnvironment();
  options.service_node_name = unique::GetBinName();
  options.subscribe_node_name = options.service_node_name + "_sub";
  options.call_timeout = settings::Milliseconds(settings::kRosCallTimeout);
  return options;
}

std::shared_ptr<Ros> Ros::Start(const RosOptions& options) {
  // The type tables are filled on this thread, before any spinner reads them.
  varnel_protocol::RegisterAll();
  sensor_msgs::RegisterAll();
  std_msgs::RegisterAll();
  std_srvs::RegisterAll();

  std::shared_ptr<Ros> ros(new Ros(options));
  ros->SetServiceNode();
  ros->CreateClients();
  ros->SetSubcribeNode();
  ros->RegisterPublishers();
  ros->serviceNodeSpinAsync();
  return ros;
}

Ros::~Ros() {
  {
    std::lock_guard topics(topic_mutex_);
    std::lock_guard lock(sub_spin_cancel_mutex_);
    StopSubscriptionSpinners();
    for (auto& [topic, sub] : subscribers_) sub->Close();
    subscribers_.clear();
  }
  // Stopped before its token is cancelled, so that the end is not taken for a failure.
  service_spinner_.reset();
  if (cancel_service_spin_) cancel_service_spin_();
}

void Ros::SetServiceNode() {
  if (!service_node_) service_node_ = NodeOrPanic(options_.domain_id, options_.service_node_name);
}

void Ros::SetSubcribeNode() {
  if (!subscribe_node_) subscribe_node_ = NodeOrPanic(options_.domain_id, options_.subscribe_node_name);
}

void Ros::CreateClients() {
  using namespace varnel_protocol_srv;
  using std_srvs_srv::NewSetBoolClient;
  const QoS qos = QoS::Services();
  do_task_service_ = ClientOrPanic(NewTaskCenterSrvClient(service_node_, OnGraph(arm_names::kDoTask), qos));
  lock_arm_service_ = ClientOrPanic(NewSetBoolClient(service_node_, OnGraph(arm_names::kEstop), qos));
  switch_state_service_ = ClientOrPanic(NewSetBoolClient(service_node_, OnGraph(arm_names::kCanfdOpen), qos));
  slave_return_save_pose_service_ =
      ClientOrPanic(NewSetBoolClient(service_node_, OnGraph(arm_names::kArmSavePose), qos));
  varnel_protocol_action::ArmTaskDecisionClient::Options tasks;
  tasks.on_status = [started = started_tasks_](const action_msgs_msg::GoalStatusArray& status) {
    started->OnStatus(status);
  };
  arm_task_decision_action_client_ = ClientOrPanic(varnel_protocol_action::NewArmTaskDecisionClient(
      service_node_, OnGraph(arm_names::kArmTask), std::move(tasks)));
  jog_move_service_ = ClientOrPanic(NewJogMoveClient(service_node_, OnGraph(arm_names::kJogMove), qos));
  jog_position_move_service_ =
      ClientOrPanic(NewJogPositionMoveClient(service_node_, OnGraph(arm_names::kJogPositionMove), qos));
  force_feedback_service_ =
      ClientOrPanic(NewSetBoolClient(service_node_, OnGraph(arm_names::kForceFeedback), qos));
}

void Ros::RegisterPublishers() {
  const std::pair<const char*, const rosidl_message_type_support_t*> publishers[] = {
      {arm_names::kMovjCanfd, sensor_msgs_msg::JointStateTypeSupport::Instance().TypeSupport()},
      {arm_names::kSuctionCup, std_msgs_msg::BoolTypeSupport::Instance().TypeSupport()},
      {arm_names::kServoCtrl, std_msgs_msg::UInt16TypeSupport::Instance().TypeSupport()},
      {arm_names::kServoMotorCtrl, std_msgs_msg::UInt16TypeSupport::Instance().TypeSupport()},
  };
  for (const auto& [topic, type_support] : publishers) {
    // A left-out topic gets no message type, so that its creation fails as a real one would.
    const bool left_out =
        std::ranges::find(options_.left_out_publishers, topic) != options_.left_out_publishers.end();
    // The process goes on without the publisher; every publication on its topic then fails.
    if (core::Status made = RegisterPublisher(topic, left_out ? nullptr : type_support); !made.ok()) {
      log::Errorf("ErrorCode: %d, failed to create publisher of topic %s, err: %v", kRosErrorCode, topic,
                  made.error());
    }
  }
}

void Ros::serviceNodeSpinAsync() {
  // The token exists before the set-up returns: every call derives its own from it.
  std::tie(spin_service_node_ctx_, cancel_service_spin_) =
      core::Context::WithCancel(core::Context::Background());
  service_spinner_ = std::make_unique<Spinner>(
      service_node_, spin_service_node_ctx_,
      [](const core::Status& st) { log::Panicf("ErrorCode: %d, %v", kRosErrorCode, st); });
}

namespace {

std::mutex instance_mu;
// Never destroyed: the bridge lives as long as the process, and threads may use it to the end.
std::shared_ptr<Ros>& InstanceSlot() {
  static auto* slot = new std::shared_ptr<Ros>();
  return *slot;
}

}  // namespace

void SetupRos() {
  std::lock_guard lock(instance_mu);
  if (InstanceSlot()) return;
  InstanceSlot() = Ros::Start(DefaultRosOptions());
}

std::shared_ptr<Ros> RosInstance() {
  std::lock_guard lock(instance_mu);
  return InstanceSlot();
}

core::Status StartArmControl(const core::ContextPtr& ctx) { return RosInstance()->StartArmControl(ctx); }
core::Status StopArmControl(const core::ContextPtr& ctx) { return RosInstance()->StopArmControl(ctx); }

}  // namespace ros
