#pragma once

// The state topics' messages in the shape of the shared arm-state record.

#include <cstdint>

#include "builtin_interfaces/native/msg/time.h"
#include "cloud/arm_control.pb.h"
#include "geometry_msgs/native/msg/wrench_stamped.h"
#include "sensor_msgs/native/msg/joint_state.h"
#include "varnel_protocol/native/msg/arm_heart.h"
#include "varnel_protocol/native/msg/remote_arm_control_force.h"
#include "varnel_protocol/native/msg/remote_arm_control_pose.h"

namespace ros {

// Milliseconds of a ROS time stamp (nanoseconds cut off).
std::int64_t StampMillis(const builtin_interfaces_msg::Time& stamp);

arm_control::JointState ToJointState(const sensor_msgs_msg::JointState& m);
arm_control::Wrench ToWrench(const geometry_msgs_msg::WrenchStamped& m);
arm_control::PositionControl ToPositionControl(const varnel_protocol_msg::RemoteArmControlPose& m);
arm_control::ForceControl ToForceControl(const varnel_protocol_msg::RemoteArmControlForce& m);
arm_control::SlaveArmState ToSlaveArmState(const varnel_protocol_msg::ArmHeart& m);

// Error numbers 102800000 to 102899999 report a fault of the slave arm itself.
bool IsSlaveArmError(std::int32_t errornum);

}  // namespace ros
