// The registries after registration: the census of the arm's package, and that every key of a
// type leads to the one instance that its records and containing types hand out.

#include "rosidl/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "action_msgs/native/msg/goal_status_array.h"
#include "action_msgs/native/srv/cancel_goal.h"
#include "all_cases.h"

namespace {

using testing::UnorderedElementsAreArray;

class Registries : public testing::Test {
 protected:
  static void SetUpTestSuite() { rosidl_samples::RegisterEverything(); }
};

std::vector<std::string> KeysOf(const std::vector<std::string>& keys, const std::string& package) {
  std::vector<std::string> out;
  for (const auto& k : keys) {
    if (k.starts_with(package + "/")) out.push_back(k);
  }
  return out;
}

std::vector<std::string> BothKeys(const std::string& kind, const std::vector<std::string>& names) {
  std::vector<std::string> keys;
  for (const auto& n : names) {
    keys.push_back("varnel_protocol/" + n);
    keys.push_back("varnel_protocol/" + kind + "/" + n);
  }
  return keys;
}

// The 67 messages of the robot's interface package, written down apart from the definitions.
// clang-format off
const std::vector<std::string> kArmPackageMessages = {
    "AdjustmentPosture", "Align", "ArmControllerState", "ArmHeart", "Bbox", "Bboxes", "Brightness",
    "CleanZoneStatus", "CleaningComponent", "CloudLockWheel", "CommonHeader", "CommonNavigation",
    "CoveredPoints", "DectObject2D", "DectObjects2D", "DetectedWastes", "DiagnosticEvent", "DirtyRecognition",
    "DynamicObstacle", "DynamicObstacles", "Exception", "ExceptionHandle", "FailureHandle", "FanPressure",
    "GrabTrashCloud", "InitialPose", "InternvlDetect", "LEDCommand", "MotorCommand", "MotorData", "Object",
    "ObjectList", "ObsCheckResult", "ObsSecurity", "PlannerSpeedControl", "Point2D", "PointCloudWithCategory",
    "ProcterInplace", "ProcterLimit", "QueryChargingStationCommand", "ReachDestinationPose",
    "RemoteArmControlForce", "RemoteArmControlPose", "RoadExtract", "RobotEvent", "RobotInfoLevelZero",
    "RobotMotorDatas", "SelfCleanCommand", "SemanticPointCloud", "SingleForcePosCtrlParas", "SixForce",
    "SlamLocalizationInitial", "SlamLocalizationTracking", "SpeakStatus", "TOF", "TaskAndMapId",
    "TaskCenterFsmStatus", "TaskCenterMsg", "TaskExecFeedback", "TaskProgress", "ToolStatus", "Trackbox",
    "Trash", "TrashInfo", "TrashInfos", "Trashes", "TriggerRosbag"};
// clang-format on

TEST_F(Registries, CensusOfTheArmPackage) {
  ASSERT_EQ(kArmPackageMessages.size(), 67u);
  auto messages = BothKeys("msg", kArmPackageMessages);
  for (const auto& k :
       BothKeys("srv", {"JogMove_Request", "JogMove_Response", "JogPositionMove_Request",
                        "JogPositionMove_Response", "TaskCenterSrv_Request", "TaskCenterSrv_Response"})) {
    messages.push_back(k);
  }
  for (const auto& k :
       BothKeys("action", {"ArmTaskDecision_Goal", "ArmTaskDecision_Result", "ArmTaskDecision_Feedback",
                           "ArmTaskDecision_FeedbackMessage", "ArmTaskDecision_SendGoal_Request",
                           "ArmTaskDecision_SendGoal_Response", "ArmTaskDecision_GetResult_Request",
                           "ArmTaskDecision_GetResult_Response"})) {
    messages.push_back(k);
  }
  auto services = BothKeys("srv", {"JogMove", "JogPositionMove", "TaskCenterSrv"});
  for (const auto& k : BothKeys("action", {"ArmTaskDecision_SendGoal", "ArmTaskDecision_GetResult"})) {
    services.push_back(k);
  }
  const auto actions = BothKeys("action", {"ArmTaskDecision"});

  EXPECT_THAT(KeysOf(types::MessageTypeRegistry().Keys(), "varnel_protocol"),
              UnorderedElementsAreArray(messages));
  EXPECT_THAT(KeysOf(types::ServiceTypeRegistry().Keys(), "varnel_protocol"),
              UnorderedElementsAreArray(services));
  EXPECT_THAT(KeysOf(types::ActionTypeRegistry().Keys(), "varnel_protocol"),
              UnorderedElementsAreArray(actions));
}

TEST_F(Registries, EveryMessageOfTheArmPackageIsOneInstanceUnderBothKeys) {
  for (const auto& name : kArmPackageMessages) {
    SCOPED_TRACE(name);
    const auto* ts = types::MessageTypeRegistry().Find("varnel_protocol/msg/" + name);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(types::MessageTypeRegistry().Find("varnel_protocol/" + name), ts);
    EXPECT_EQ(ts->Name(), "varnel_protocol/msg/" + name);
    EXPECT_EQ(&ts->New()->GetTypeSupport(), ts);
  }
}

TEST_F(Registries, EveryTypeOfEveryPackageUnderTwoKeys) {
  const auto messages = rosidl_samples::AllMessageCases();
  const auto services = rosidl_samples::AllServiceCases();
  const auto actions = rosidl_samples::AllActionCases();
  EXPECT_EQ(types::MessageTypeRegistry().Size(), 2 * messages.size());
  EXPECT_EQ(types::ServiceTypeRegistry().Size(), 2 * services.size());
  EXPECT_EQ(types::ActionTypeRegistry().Size(), 2 * actions.size());

  for (const auto& s : services) {
    SCOPED_TRACE(s.name);
    const std::string full(s.name);
    const std::string short_key = full.substr(0, full.find('/')) + full.substr(full.rfind('/'));
    EXPECT_EQ(types::ServiceTypeRegistry().Find(full), s.ts);
    EXPECT_EQ(types::ServiceTypeRegistry().Find(short_key), s.ts);
    EXPECT_EQ(&s.ts->Request(), s.request);
    EXPECT_EQ(&s.ts->Response(), s.response);
    EXPECT_EQ(types::MessageTypeRegistry().Find(full + "_Request"), s.request);
    EXPECT_EQ(&s.request->New()->GetTypeSupport(), s.request);
  }
}

TEST_F(Registries, ActionTypeSupportHandsOutTheRegisteredInstances) {
  const auto* action = types::ActionTypeRegistry().Find("varnel_protocol/ArmTaskDecision");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(types::ActionTypeRegistry().Find("varnel_protocol/action/ArmTaskDecision"), action);
  const auto& messages = types::MessageTypeRegistry();
  EXPECT_EQ(&action->Goal(), messages.Find("varnel_protocol/ArmTaskDecision_Goal"));
  EXPECT_EQ(&action->Result(), messages.Find("varnel_protocol/ArmTaskDecision_Result"));
  EXPECT_EQ(&action->Feedback(), messages.Find("varnel_protocol/ArmTaskDecision_Feedback"));
  EXPECT_EQ(&action->FeedbackMessage(), messages.Find("varnel_protocol/ArmTaskDecision_FeedbackMessage"));
  EXPECT_EQ(&action->SendGoal(),
            types::ServiceTypeRegistry().Find("varnel_protocol/ArmTaskDecision_SendGoal"));
  EXPECT_EQ(&action->GetResult(),
            types::ServiceTypeRegistry().Find("varnel_protocol/ArmTaskDecision_GetResult"));
  EXPECT_EQ(&action->SendGoal().Request(),
            messages.Find("varnel_protocol/action/ArmTaskDecision_SendGoal_Request"));
  EXPECT_EQ(&action->CancelGoal(), types::ServiceTypeRegistry().Find("action_msgs/srv/CancelGoal"));
  EXPECT_EQ(&action->CancelGoal(), &action_msgs_srv::CancelGoalTypeSupport::Instance());
  EXPECT_EQ(&action->GoalStatusArray(), messages.Find("action_msgs/msg/GoalStatusArray"));
  EXPECT_EQ(&action->GoalStatusArray(), &action_msgs_msg::GoalStatusArrayTypeSupport::Instance());
}

TEST_F(Registries, RegisteringAgainChangesNothing) {
  const size_t before = types::MessageTypeRegistry().Size();
  rosidl_samples::RegisterEverything();
  EXPECT_EQ(types::MessageTypeRegistry().Size(), before);
}

TEST(TypeRegistry, ALaterEntryReplacesAnEarlierOne) {
  types::TypeRegistry<types::MessageTypeSupport> registry;
  const auto cases = rosidl_samples::AllMessageCases();
  registry.Register("varnel_protocol/Trash", *cases[0].ts);
  registry.Register("varnel_protocol/Trash", *cases[1].ts);
  EXPECT_EQ(registry.Size(), 1u);
  EXPECT_EQ(registry.Find("varnel_protocol/Trash"), cases[1].ts);
  EXPECT_EQ(registry.Find("varnel_protocol/Other"), nullptr);
}

}  // namespace
