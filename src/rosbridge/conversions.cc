/*
 * Converts the robot's ROS state and command messages into the arm_control protobuf records,
 * copying each field one by one. Messages that carry a ROS header get their stamp turned into
 * milliseconds by StampMillis. The three varnel_protocol messages carry their own TimeSec, which
 * is copied unchanged. IsSlaveArmError sorts error numbers by their leading digits.
 */
#include "rosbridge/conversions.h"

namespace ros {

std::int64_t StampMillis(const builtin_interfaces_msg::Time& stamp) {
  // Sec is widened to 64 bits before the multiply so large second counts do not overflow, and the
  // integer division drops sub-millisecond nanoseconds: Sec=12, Nanosec=345678901 gives 12000 +
  // 345 = 12345.
  return static_cast<std::int64_t>(stamp.Sec) * 1000 + static_cast<std::int64_t>(stamp.Nanosec / 1000000);
}

arm_control::JointState ToJointState(const sensor_msgs_msg::JointState& m) {
  arm_control::JointState out;
  out.set_time_sec(StampMillis(m.Header.Stamp));
  // Each repeated field is replaced with the vector's elements in order; the four arrays are
  // copied independently and their lengths are not compared.
  out.mutable_name()->Assign(m.Name.begin(), m.Name.end());
  out.mutable_position()->Assign(m.Position.begin(), m.Position.end());
  out.mutable_velocity()->Assign(m.Velocity.begin(), m.Velocity.end());
  out.mutable_effort()->Assign(m.Effort.begin(), m.Effort.end());
  return out;
}

arm_control::Wrench ToWrench(const geometry_msgs_msg::WrenchStamped& m) {
  arm_control::Wrench out;
  out.set_time_sec(StampMillis(m.Header.Stamp));
  out.mutable_force()->set_x(m.Wrench.Force.X);
  out.mutable_force()->set_y(m.Wrench.Force.Y);
  out.mutable_force()->set_z(m.Wrench.Force.Z);
  out.mutable_torque()->set_x(m.Wrench.Torque.X);
  out.mutable_torque()->set_y(m.Wrench.Torque.Y);
  out.mutable_torque()->set_z(m.Wrench.Torque.Z);
  return out;
}

arm_control::PositionControl ToPositionControl(const varnel_protocol_msg::RemoteArmControlPose& m) {
  arm_control::PositionControl out;
  // TimeSec goes in as the message gives it, with no stamp conversion.
  out.set_time_sec(m.TimeSec);
  auto* position = out.mutable_pose()->mutable_position();
  position->set_x(m.Pose.Position.X);
  position->set_y(m.Pose.Position.Y);
  position->set_z(m.Pose.Position.Z);
  auto* orientation = out.mutable_pose()->mutable_orientation();
  orientation->set_x(m.Pose.Orientation.X);
  orientation->set_y(m.Pose.Orientation.Y);
  orientation->set_z(m.Pose.Orientation.Z);
  orientation->set_w(m.Pose.Orientation.W);
  return out;
}

arm_control::ForceControl ToForceControl(const varnel_protocol_msg::RemoteArmControlForce& m) {
  arm_control::ForceControl out;
  out.set_time_sec(m.TimeSec);
  out.set_x(m.X);
  out.set_y(m.Y);
  out.set_z(m.Z);
  out.set_force(m.Force);
  return out;
}

arm_control::SlaveArmState ToSlaveArmState(const varnel_protocol_msg::ArmHeart& m) {
  arm_control::SlaveArmState out;
  out.set_time_sec(m.TimeSec);
  out.set_lock(m.Lock);
  out.set_model(m.Model);
  return out;
}

// Integer division keeps all but the last five digits: 102812345 / 100000 = 1028 gives true,
// 102900000 gives 1029 and false, and zero or negative numbers fail the first test.
bool IsSlaveArmError(std::int32_t errornum) { return errornum > 0 && errornum / 100000 == 1028; }

}  // namespace ros
