// The control-topic publishers.
#include "rosbridge/names.h"
#include "rosbridge/ros.h"
#include "rosidl/c_message.h"
#include "sensor_msgs/native/msg/joint_state.h"
#include "std_msgs/native/msg/bool.h"
#include "std_msgs/native/msg/u_int16.h"

namespace ros {

core::Status Ros::RegisterPublisher(const std::string& topic,
                                    const rosidl_message_type_support_t* type_support,
                                    const std::optional<QoS>& qos) {
  // reg_mutex_ serialises registrations so two for one topic cannot interleave creation and swap;
  // creation runs outside publishers_mu_, so PublisherOf never waits for it.
  std::lock_guard reg(reg_mutex_);
  auto publisher =
      Publisher::Create(service_node_, OnGraph(topic), type_support, qos.value_or(QoS::Default()));
  // On failure the map is untouched, so an earlier publisher for the topic stays in place.
  if (!publisher.ok()) return publisher.error();
  std::shared_ptr<Publisher> earlier;
  {
    std::lock_guard lock(publishers_mu_);
    auto& slot = publishers_[topic];
    earlier = std::exchange(slot, std::move(*publisher));
  }
  // The replaced publisher is closed after publishers_mu_ is released, so Close does not hold up
  // lookups.
  if (earlier) earlier->Close();
  return {};
}

std::shared_ptr<Publisher> Ros::PublisherOf(const std::string& topic) const {
  std::lock_guard lock(publishers_mu_);
  auto it = publishers_.find(topic);
  // The returned shared_ptr copy keeps the publisher alive for the caller even if it is replaced
  // meanwhile.
  return it == publishers_.end() ? nullptr : it->second;
}

core::Status Ros::Publish(const std::string& topic, const ::types::Message& message) {
  std::shared_ptr<Publisher> publisher = PublisherOf(topic);
  // A topic whose publisher could not be made at the set-up stays without one: nothing can reach the
  // arm on it, and the caller must hear so.
  if (!publisher) return core::Error::Plain("no publisher for topic " + topic);
  ::types::CMessage c(message.GetTypeSupport());
  // The message is copied into its C form for its own type support before publishing.
  c.From(message);
  return publisher->Publish(c.get());
}

core::Status Ros::SendControlTopic(const std::vector<double>& position) {
  // kZeroValued starts every field zero or empty; only Position is filled, so names, velocities,
  // efforts and the stamp go out empty.
  sensor_msgs_msg::JointState joints(::types::kZeroValued);
  joints.Position = position;
  return Publish(arm_names::kMovjCanfd, joints);
}

core::Status Ros::SendSuctionCupActionTopic(bool open) {
  std_msgs_msg::Bool message;
  message.Data = open;
  return Publish(arm_names::kSuctionCup, message);
}

core::Status Ros::SendServoCtrlTopic(std::uint16_t value) {
  std_msgs_msg::UInt16 message;
  message.Data = value;
  return Publish(arm_names::kServoCtrl, message);
}

core::Status Ros::SendServoMotorCtrlTopic(std::uint16_t value) {
  std_msgs_msg::UInt16 message;
  message.Data = value;
  return Publish(arm_names::kServoMotorCtrl, message);
}

}  // namespace ros
