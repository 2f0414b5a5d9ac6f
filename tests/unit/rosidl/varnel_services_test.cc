// What the package's services add to the checks that every type gets (c_parity_test.cc,
// every_type_test.cc): the definitions where a neighbouring choice would be as plausible (field
// order, `success`, `status` and `flag` as int32 or bool, requests without a `cmd`), and the two
// responses with constructors of their own.

#include <gtest/gtest.h>
#include <rosidl_typesupport_introspection_c/field_types.h>

#include <array>
#include <string>
#include <string_view>

#include "expect_pose.h"
#include "rosidl/introspection.h"
#include "rosidl/registry.h"
#include "varnel_protocol/native/register.h"
#include "varnel_protocol/native/srv/arm_location.h"
#include "varnel_protocol/native/srv/move_to_grab.h"

namespace {

// Maps an introspection member's type id back to its name in definition syntax, so the tests
// compare against the text a .msg file would hold. Type ids not listed, such as wide strings, give
// "?", which no expected field list contains.
std::string RosTypeOf(const rosidl_typesupport_introspection_c__MessageMember& m) {
  switch (m.type_id_) {
    case rosidl_typesupport_introspection_c__ROS_TYPE_FLOAT:
      return "float32";
    case rosidl_typesupport_introspection_c__ROS_TYPE_DOUBLE:
      return "float64";
    case rosidl_typesupport_introspection_c__ROS_TYPE_BOOLEAN:
      return "bool";
    // Octet is named byte, apart from uint8, so a uint8[] payload such as DataCenterSrv's biz_data
    // is told apart from byte[].
    case rosidl_typesupport_introspection_c__ROS_TYPE_OCTET:
      return "byte";
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT8:
      return "uint8";
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT8:
      return "int8";
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT16:
      return "uint16";
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT16:
      return "int16";
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT32:
      return "uint32";
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT32:
      return "int32";
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT64:
      return "uint64";
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT64:
      return "int64";
    case rosidl_typesupport_introspection_c__ROS_TYPE_STRING:
      return "string";
    case rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE: {
      // Resolves the nested member's type support handle to its member table.
      const auto* nested = types::MessageMembersOf(m.members_);
      const std::string ns = nested->message_namespace_;  // "<package>__msg"
      // Keeps the package before the first "__" and drops the kind. "geometry_msgs__msg" with Pose
      // gives "geometry_msgs/Pose", and "varnel_protocol__action" with Planner_Feedback gives
      // "varnel_protocol/Planner_Feedback".
      return ns.substr(0, ns.find("__")) + "/" + nested->message_name_;
    }
    default:
      return "?";
  }
}

// A type's fields as its definition writes them: "<type> <name>" in declaration order.
std::string DefinitionOf(std::string_view key) {
  // Find returns null for an unregistered key. Returning a marker text makes the case fail with a
  // readable value instead of dereferencing null.
  const auto* ts = types::MessageTypeRegistry().Find(key);
  if (ts == nullptr) return "<not registered>";
  const auto* table = types::MessageMembersOf(*ts);
  std::string out;
  // Fields are joined with "; " in table order, which is declaration order, so a swapped pair
  // fails the comparison.
  for (uint32_t i = 0; i < table->member_count_; ++i) {
    const auto& m = table->members_[i];
    if (!out.empty()) out += "; ";
    // is_array_ is set for fixed arrays and sequences alike, and the size is not read, so both
    // print as "[]". For example, trashes_detected of type Trash gives "varnel_protocol/Trash[]
    // trashes_detected".
    out += RosTypeOf(m) + (m.is_array_ ? "[] " : " ") + m.name_;
  }
  return out;
}

// One case pairs a message registry key with its expected field list as DefinitionOf prints it.
struct DefinitionCase {
  std::string_view key;
  std::string_view fields;
};

class Definitions : public testing::TestWithParam<DefinitionCase> {
 protected:
  // Runs before the first test of the suite and registers the package's types; the cases rely on
  // it so that Find sees them.
  static void SetUpTestSuite() { varnel_protocol::RegisterAll(); }
};

// Comparing the whole string checks order, types, names and sequence marks in one step, and a
// failure prints both lists.
TEST_P(Definitions, AsThePackageWritesThem) { EXPECT_EQ(DefinitionOf(GetParam().key), GetParam().fields); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Services, Definitions, testing::Values(
    // The error text after the list, between the two, or before them.
    DefinitionCase{"varnel_protocol/srv/DetectTrash_Response",
                   "int32 status; varnel_protocol/Trash[] trashes_detected; string errmsg"},
    DefinitionCase{"varnel_protocol/srv/DirtyDet_Response",
                   "int32 status; string errmsg; varnel_protocol/Bboxes dirty_list; int32[] select_pose_idxs"},
    DefinitionCase{"varnel_protocol/srv/ElevatorButtonPose_Response",
                   "int32 status; geometry_msgs/Pose push_pose; string errmsg"},
    DefinitionCase{"varnel_protocol/srv/ArmTrashPose_Response",
                   "varnel_protocol/TrashInfo target_trash_info; int32 status; string errmsg"},
    DefinitionCase{"varnel_protocol/srv/ArmLocation_Response",
                   "int32 status; string errmsg; geometry_msgs/PoseWithCovarianceStamped arm_pose"},
    // The robot pose before the base transform in one request, after it in the other.
    DefinitionCase{"varnel_protocol/srv/ArmCollisionDetect_Request",
                   "string frame_id; geometry_msgs/Pose[] poses; string map_path; geometry_msgs/Pose robot_pose; "
                   "geometry_msgs/Pose base_transform"},
    DefinitionCase{"varnel_protocol/srv/RecommendPose_Request",
                   "string uuid; string task_types; geometry_msgs/Pose base_transform; geometry_msgs/Pose robot_pose"},
    // Requests without a command.
    DefinitionCase{"varnel_protocol/srv/GetPointCloud_Request", "int32 order"},
    DefinitionCase{"varnel_protocol/srv/RobotBase_Request", "bool cmd_switch"},
    DefinitionCase{"varnel_protocol/srv/GrabSortedTrash_Request",
                   "uint8 trash_type; geometry_msgs/Pose target_pose; float64 rot_x; float64 rot_y; float64 rot_z"},
    // A result as int32 in some services and as bool in others.
    DefinitionCase{"varnel_protocol/srv/MoveToGrab_Response",
                   "int32 flag; geometry_msgs/Pose target_pose; geometry_msgs/Pose depart_pose"},
    DefinitionCase{"varnel_protocol/srv/RobotBase_Response", "bool status"},
    DefinitionCase{"varnel_protocol/srv/RobotBaseParamSet_Response", "bool result"},
    DefinitionCase{"varnel_protocol/srv/ArmSingleForcePosCtrlParas_Response", "bool success"},
    DefinitionCase{"varnel_protocol/srv/ChangeTool_Response", "int32 success"},
    DefinitionCase{"varnel_protocol/srv/OneObjectiveJoint_Response", "int32 success; string message"},
    DefinitionCase{"varnel_protocol/srv/ArmUpdatePlanSceneMap_Response", "int32 result; string message"},
    DefinitionCase{"varnel_protocol/srv/ArmCollisionDetect_Response", "bool is_collision; string errmsg"},
    DefinitionCase{"varnel_protocol/srv/GrabSortedTrash_Response", "bool isgrab_done"},
    DefinitionCase{"varnel_protocol/srv/Speak_Response", "int8 code; int32 speak_id"},
    // Payloads of bytes as uint8[], a signed list, members named like common words.
    DefinitionCase{"varnel_protocol/srv/DataCenterSrv_Request", "int32 query_id; uint8[] biz_data"},
    DefinitionCase{"varnel_protocol/srv/CtrlTool_Request", "int8[] datas; int32 size; int32 type; int32 cmd"},
    DefinitionCase{"varnel_protocol/srv/SlamMappingFullMap_Response",
                   "int32 status; string errmsg; sensor_msgs/PointCloud2 map"},
    // Without fields: only the placeholder of the C generator.
    DefinitionCase{"varnel_protocol/srv/TrashCloud_Request", "uint8 structure_needs_at_least_one_member"},
    DefinitionCase{"varnel_protocol/srv/RobotBaseParamGet_Request", "uint8 structure_needs_at_least_one_member"}));

// Action types go through the same table. A field of type std_msgs/Empty prints as that nested
// message, and feedbacks without fields show the C placeholder. The nested goal, feedback and
// result appear under the package name without "action".
INSTANTIATE_TEST_SUITE_P(Actions, Definitions, testing::Values(
    DefinitionCase{"varnel_protocol/action/ArmTask_Result",
                   "int32 status; string errmsg; varnel_protocol/Trash[] trash_blacklist"},
    DefinitionCase{"varnel_protocol/action/ArmCleanPaperOnToilet_Result", "int32 result; string message"},
    DefinitionCase{"varnel_protocol/action/Controller_Result", "std_msgs/Empty result"},
    DefinitionCase{"varnel_protocol/action/Security_Result", "bool state"},
    DefinitionCase{"varnel_protocol/action/Security_Feedback", "uint8 structure_needs_at_least_one_member"},
    DefinitionCase{"varnel_protocol/action/ArmMapping_Feedback", "uint8 structure_needs_at_least_one_member"},
    // The wrappers of the action protocol.
    DefinitionCase{"varnel_protocol/action/Planner_FeedbackMessage",
                   "unique_identifier_msgs/UUID goal_id; varnel_protocol/Planner_Feedback feedback"},
    DefinitionCase{"varnel_protocol/action/Planner_SendGoal_Request",
                   "unique_identifier_msgs/UUID goal_id; varnel_protocol/Planner_Goal goal"},
    DefinitionCase{"varnel_protocol/action/Planner_SendGoal_Response", "bool accepted; builtin_interfaces/Time stamp"},
    DefinitionCase{"varnel_protocol/action/Planner_GetResult_Request", "unique_identifier_msgs/UUID goal_id"},
    DefinitionCase{"varnel_protocol/action/Planner_GetResult_Response",
                   "int8 status; varnel_protocol/Planner_Result result"}));
// clang-format on

using rosidl_expect::ExpectDefaultPose;

// The named constructor must equal the record New() makes. dynamic_cast on the reference throws
// std::bad_cast if New() made another type, which fails the test.
TEST(ServiceConstructors, MoveToGrabResponse) {
  const auto response = varnel_protocol_srv::NewMoveToGrab_Response();
  EXPECT_EQ(response.Flag, 0);
  ExpectDefaultPose(response.TargetPose);
  ExpectDefaultPose(response.DepartPose);
  const auto made = varnel_protocol_srv::MoveToGrab_ResponseTypeSupport::Instance().New();
  EXPECT_TRUE(response == dynamic_cast<const varnel_protocol_srv::MoveToGrab_Response&>(*made));
}

// ArmLocation_Response nests a PoseWithCovarianceStamped: a header with a zero stamp and an empty
// frame id, a pose, and 36 covariance entries. Nanosec is unsigned, hence 0u.
TEST(ServiceConstructors, ArmLocationResponse) {
  const auto response = varnel_protocol_srv::NewArmLocation_Response();
  EXPECT_EQ(response.Status, 0);
  EXPECT_EQ(response.Errmsg, "");
  EXPECT_EQ(response.ArmPose.Header.Stamp.Sec, 0);
  EXPECT_EQ(response.ArmPose.Header.Stamp.Nanosec, 0u);
  EXPECT_EQ(response.ArmPose.Header.FrameId, "");
  ExpectDefaultPose(response.ArmPose.Pose.Pose);
  // std::array<double, 36>{} is all zeros, so the whole covariance is compared in one check.
  EXPECT_EQ(response.ArmPose.Pose.Covariance, (std::array<double, 36>{}));
  const auto made = varnel_protocol_srv::ArmLocation_ResponseTypeSupport::Instance().New();
  EXPECT_TRUE(response == dynamic_cast<const varnel_protocol_srv::ArmLocation_Response&>(*made));
}

}  // namespace
