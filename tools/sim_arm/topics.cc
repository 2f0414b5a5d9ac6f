// The simulated arm's topics: what it receives on the four control topics, and the six state
// topics it publishes.
#include <sensor_msgs/msg/joint_state.h>

#include "geometry_msgs/native/msg/wrench_stamped.h"
#include "message_text.h"
#include "rosidl/c_message.h"
#include "sensor_msgs/native/msg/joint_state.h"
#include "sim_arm.h"
#include "std_msgs/native/msg/bool.h"
#include "std_msgs/native/msg/u_int16.h"
#include "varnel_protocol/native/msg/arm_heart.h"
#include "varnel_protocol/native/msg/exception_handle.h"
#include "varnel_protocol/native/msg/remote_arm_control_force.h"
#include "varnel_protocol/native/msg/remote_arm_control_pose.h"

namespace sim_arm {

// Subscribes to four control topics and advertises six state topics, each name formed from
// options_.prefix plus the topic. Every received message is logged through Observe. Only the
// joint-state control topic changes the arm: it replaces state_.joints under state_mu_.
// PublishState publishes five state messages from one snapshot and one timestamp, and
// PublishException publishes the sixth. Publish looks topics up in publishers_, so
// AdvertiseStateTopics must succeed before either publishing method is called.
core::Status SimArm::ListenToControlTopics() {
  SimArm* self = this;
  for (core::Status st : {
           Listen(names::kMovjCanfd, sensor_msgs_msg::JointStateTypeSupport::Instance(),
                  [self](const void* c) {
                    // The slave arm follows the master arm's joints.
                    const auto& position = static_cast<const sensor_msgs__msg__JointState*>(c)->position;
                    std::lock_guard lock(self->state_mu_);
                    // assign replaces the whole vector, so the joint count follows the incoming
                    // message; the lock is held so readers taking state_mu_ never see a
                    // half-copied vector.
                    self->state_.joints.assign(position.data, position.data + position.size);
                  }),
           Listen(names::kSuctionCup, std_msgs_msg::BoolTypeSupport::Instance(), nullptr),
           Listen(names::kServoCtrl, std_msgs_msg::UInt16TypeSupport::Instance(), nullptr),
           Listen(names::kServoMotorCtrl, std_msgs_msg::UInt16TypeSupport::Instance(), nullptr),
       }) {
    // Every Listen call in the list has already run before this loop starts, so a failure here
    // returns the first error but later subscriptions still exist.
    if (!st.ok()) return st;
  }
  return {};
}

core::Status SimArm::Listen(std::string_view topic, const types::MessageTypeSupport& ts,
                            std::function<void(const void*)> effect) {
  // For example, prefix "arm1/" and topic "x" subscribe to "arm1/x".
  auto sub = ros::Subscription::Create(node_, options_.prefix + std::string(topic), ts.TypeSupport(),
                                       ros::QoS::Default());
  if (!sub.ok()) return sub.error();
  // The callback keeps its own copy because the string_view may not outlive this call.
  const std::string name(topic);
  // ts is captured by reference, so it must outlive the subscription; the callback drains the
  // queue, taking messages until Take fails or reports nothing taken.
  auto key = node_->spin_set().AddSubscription(*sub, [this, name, &ts, effect](ros::Subscription& s) {
    for (;;) {
      types::CMessage c(ts);
      auto got = s.Take(c.get());
      if (!got.ok() || !*got) return;  // the layer logs a failure
      // Each message is observed before the effect runs; a null effect means observe-only.
      Observe({"topic", name, MessageText(ts.TypeSupport(), c.get()), ""});
      if (effect) effect(c.get());
    }
  });
  if (!key.ok()) return key.error();
  // The spin-set key is kept in listening_ for each subscription added.
  listening_.push_back(*key);
  return {};
}

core::Status SimArm::AdvertiseStateTopics() {
  for (core::Status st : {
           Advertise(names::kArmStates, varnel_protocol_msg::ArmHeartTypeSupport::Instance()),
           Advertise(names::kExceptionHandle, varnel_protocol_msg::ExceptionHandleTypeSupport::Instance()),
           Advertise(names::kArmPositionControl,
                     varnel_protocol_msg::RemoteArmControlPoseTypeSupport::Instance()),
           Advertise(names::kJointStatesControl, sensor_msgs_msg::JointStateTypeSupport::Instance()),
           Advertise(names::kSixForceControl,
                     varnel_protocol_msg::RemoteArmControlForceTypeSupport::Instance()),
           Advertise(names::kWrench, geometry_msgs_msg::WrenchStampedTypeSupport::Instance()),
       }) {
    if (!st.ok()) return st;
  }
  return {};
}

core::Status SimArm::Advertise(std::string_view topic, const types::MessageTypeSupport& ts) {
  auto pub = ros::Publisher::Create(node_, options_.prefix + std::string(topic), ts.TypeSupport(),
                                    ros::QoS::Default());
  if (!pub.ok()) return pub.error();
  // Advertising the same topic twice replaces the earlier publisher.
  publishers_[std::string(topic)] = std::move(*pub);
  return {};
}

core::Status SimArm::Publish(std::string_view topic, const types::Message& message) {
  types::CMessage c(message.GetTypeSupport());
  c.From(message);
  // The topic must already be advertised, because the find result is dereferenced directly.
  return publishers_.find(topic)->second->Publish(c.get());
}

core::Status SimArm::PublishState() {
  // One copy of the state feeds every message, so all five describe the same moment.
  const ArmState s = state();
  builtin_interfaces_msg::Time stamp;
  // All five messages share this one stamp; ArmHeart, pose and force carry only its seconds.
  types::SplitStamp(node_->Now(), &stamp.Sec, &stamp.Nanosec);

  varnel_protocol_msg::ArmHeart heart;
  heart.TimeSec = stamp.Sec;
  heart.Lock = s.lock;
  heart.Model = s.model;

  sensor_msgs_msg::JointState joints;
  joints.Header.Stamp = stamp;
  // Names are 1-based: three joints give joint1, joint2, joint3.
  for (std::size_t i = 0; i < s.joints.size(); ++i) joints.Name.push_back("joint" + std::to_string(i + 1));
  joints.Position = s.joints;
  // Velocity and effort are zero-filled to the same length as position.
  joints.Velocity.assign(s.joints.size(), 0.0);
  joints.Effort.assign(s.joints.size(), 0.0);

  varnel_protocol_msg::RemoteArmControlPose pose;
  pose.TimeSec = stamp.Sec;
  pose.Pose.Position.X = s.position[0];
  pose.Pose.Position.Y = s.position[1];
  pose.Pose.Position.Z = s.position[2];
  pose.Pose.Orientation.X = s.orientation[0];
  pose.Pose.Orientation.Y = s.orientation[1];
  pose.Pose.Orientation.Z = s.orientation[2];
  pose.Pose.Orientation.W = s.orientation[3];

  varnel_protocol_msg::RemoteArmControlForce force;
  force.TimeSec = stamp.Sec;
  force.X = s.six_force[0];
  force.Y = s.six_force[1];
  force.Z = s.six_force[2];
  force.Force = s.six_force[3];

  geometry_msgs_msg::WrenchStamped wrench;
  wrench.Header.Stamp = stamp;
  wrench.Wrench.Force.X = s.force[0];
  wrench.Wrench.Force.Y = s.force[1];
  wrench.Wrench.Force.Z = s.force[2];
  wrench.Wrench.Torque.X = s.torque[0];
  wrench.Wrench.Torque.Y = s.torque[1];
  wrench.Wrench.Torque.Z = s.torque[2];

  // A default status is ok; only the first failure is kept, and the remaining topics are still
  // published. For example, if both pose and wrench fail, the pose error is returned.
  core::Status first;
  for (auto [topic, message] : std::initializer_list<std::pair<std::string_view, const types::Message*>>{
           {names::kArmStates, &heart},
           {names::kJointStatesControl, &joints},
           {names::kArmPositionControl, &pose},
           {names::kSixForceControl, &force},
           {names::kWrench, &wrench}}) {
    core::Status st = Publish(topic, *message);
    if (first.ok() && !st.ok()) first = st;
  }
  return first;
}

core::Status SimArm::PublishException(std::int32_t errornum) {
  varnel_protocol_msg::ExceptionHandle e;
  // Unlike the state messages, this one gets its own stamp at the time of the call.
  types::SplitStamp(node_->Now(), &e.Header.Stamp.Sec, &e.Header.Stamp.Nanosec);
  e.Errornum = errornum;
  return Publish(names::kExceptionHandle, e);
}

}  // namespace sim_arm
