/*
 * Gives each of the bridge's ROS records a LogFields overload returning std::tie, a tuple of const
 * references to its fields in print order, so nothing is copied and the tuple is valid only while
 * the record lives. Each overload sits in its message's own namespace so argument-dependent lookup
 * finds it from the log formatter. A field whose type has an overload of its own is printed
 * through that one, which yields the nested braces. Adding a field to a record's log form means
 * adding it to its tie here in the wanted position.
 */
#pragma once

// How the bridge's ROS records read in log records: their fields in declaration order, nested
// records in braces ("{true ok}", "&{true ok}" through a pointer), as the operators' tools expect.

#include <tuple>

#include "builtin_interfaces/native/msg/time.h"
#include "geometry_msgs/native/msg/point.h"
#include "geometry_msgs/native/msg/pose.h"
#include "geometry_msgs/native/msg/quaternion.h"
#include "std_msgs/native/msg/header.h"
#include "std_srvs/native/srv/set_bool.h"
#include "varnel_protocol/native/action/arm_task_decision.h"
#include "varnel_protocol/native/msg/exception_handle.h"
#include "varnel_protocol/native/msg/trash_info.h"
#include "varnel_protocol/native/srv/jog_move.h"
#include "varnel_protocol/native/srv/jog_position_move.h"

namespace builtin_interfaces_msg {
inline auto LogFields(const Time& m) { return std::tie(m.Sec, m.Nanosec); }
}  // namespace builtin_interfaces_msg

namespace std_msgs_msg {
// Stamp is a Time, so it prints through the overload above, nested inside the header's braces.
inline auto LogFields(const Header& m) { return std::tie(m.Stamp, m.FrameId); }
}  // namespace std_msgs_msg

namespace geometry_msgs_msg {
inline auto LogFields(const Point& m) { return std::tie(m.X, m.Y, m.Z); }
inline auto LogFields(const Quaternion& m) { return std::tie(m.X, m.Y, m.Z, m.W); }
// Position and Orientation resolve to the Point and Quaternion overloads, giving two nested
// groups.
inline auto LogFields(const Pose& m) { return std::tie(m.Position, m.Orientation); }
}  // namespace geometry_msgs_msg

namespace std_srvs_srv {
inline auto LogFields(const SetBool_Response& m) { return std::tie(m.Success, m.Message); }
}  // namespace std_srvs_srv

namespace varnel_protocol_msg {
inline auto LogFields(const TrashInfo& m) {
  // Poses and other fields whose types have an overload here print nested; the rest print as plain
  // values in this order.
  return std::tie(m.ClassId, m.Location, m.MainaxisType, m.IsTransparent, m.MapPose, m.GrabPose, m.ObbPose,
                  m.ObbSize);
}
// Header nests through the std_msgs overload, Stamp inside it nesting again.
inline auto LogFields(const ExceptionHandle& m) { return std::tie(m.Header, m.Errornum); }
}  // namespace varnel_protocol_msg

namespace varnel_protocol_srv {
inline auto LogFields(const JogMove_Response& m) { return std::tie(m.Success, m.Message); }
inline auto LogFields(const JogPositionMove_Response& m) { return std::tie(m.Success, m.Message); }
}  // namespace varnel_protocol_srv

namespace varnel_protocol_action {
inline auto LogFields(const ArmTaskDecision_Goal& m) {
  // The fields appear in this order in the goal's record; AimTrash prints nested when its type has
  // an overload here.
  return std::tie(m.CmdId, m.TaskMode, m.AimTrash, m.TaskName, m.MapId, m.CubicleUuid, m.RetractArm);
}
inline auto LogFields(const ArmTaskDecision_SendGoal_Response& m) { return std::tie(m.Accepted, m.Stamp); }
inline auto LogFields(const ArmTaskDecision_Result& m) { return std::tie(m.Status, m.StatusCode, m.Errmsg); }
inline auto LogFields(const ArmTaskDecision_GetResult_Response& m) { return std::tie(m.Status, m.Result); }
}  // namespace varnel_protocol_action
