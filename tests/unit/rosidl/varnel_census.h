#pragma once

// The keys that the robot's interface package `varnel_protocol` enters in the three type
// registries, written down apart from the definitions: its 67 messages, 61 services (with a request
// and a response each) and 13 actions (each with eight messages and two services).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rosidl/registry.h"

namespace rosidl_census {

// clang-format off
inline const std::vector<std::string> kMessages = {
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

// The arm's three of the server's own use, then the services of the package's other nodes by domain:
// perception; navigation and lift; base; system; arm motion; arm kinematics, planning scene and
// collision; arm grasping and manipulation; arm mode, force control and tools.
inline const std::vector<std::string> kServices = {
    "JogMove", "JogPositionMove", "TaskCenterSrv",
    "DetectTrash", "DirtyDet", "GetPointCloud", "GraspState", "SamProcess", "TrashCloud",
    "LiftControlSrv", "MoveToGrab", "SlamMappingFullMap", "SlamMappingWork", "WaterUptakePath",
    "BottomInteractSrv", "RobotBase", "RobotBaseParamGet", "RobotBaseParamSet", "RobotCommon",
    "ConfigOperate", "DataCenterSrv", "ExceptionHandleSrv", "ExceptionUpgradeSrv", "MonitorSrv",
    "RobotInfoUpdate", "Speak",
    "ArmMoveJoints", "ArmReturn", "FirstPoint", "FixTrajectory", "MultiObjectiveJoint", "OneObjectiveCartesian",
    "OneObjectiveJoint", "WaterButton",
    "ArmCollisionDetect", "ArmRetractDetect", "ArmUpdatePlanSceneEndEffector", "ArmUpdatePlanSceneMap",
    "ArmdhParas", "CheckIKSolutions", "CheckIKSolutionsParallel", "RecommendPose",
    "ArmGrab", "ArmLocation", "ArmMapping", "ArmPlace", "ArmPushButton", "ArmRelease", "ArmTakePhoto",
    "ArmTrashPose", "ElevatorButtonPose", "GrabSortedTrash",
    "ArmModelSwitch", "ArmMultipleForcePosCtrlParas", "ArmSingleForcePosCtrlParas",
    "ArmSingleForcePosCtrlParasModify", "ChangeTool", "CtrlTool", "CtrlWorkmode", "EnableSwitch", "FunctionString"};

// The arm's task decision, then arm actions; navigation planning; motion control, safety and
// monitoring.
inline const std::vector<std::string> kActions = {
    "ArmTaskDecision",
    "ArmCleanPaperOnToilet", "ArmMapping", "ArmTask", "ArmToiletPlanning", "ArmUnfixedTrajectoryTask",
    "CropPathPoint", "GlobalPlanning", "LocalPlanning", "Planner",
    "Controller", "Security", "MonitorPrint"};

// The eight messages and the two services of an action.
inline const std::vector<std::string> kActionMessageSuffixes = {
    "_Goal", "_Result", "_Feedback", "_FeedbackMessage",
    "_SendGoal_Request", "_SendGoal_Response", "_GetResult_Request", "_GetResult_Response"};
inline const std::vector<std::string> kActionServiceSuffixes = {"_SendGoal", "_GetResult"};
// clang-format on

// "varnel_protocol/<name>" and "varnel_protocol/<kind>/<name>" of every name.
inline void AddBothKeys(std::vector<std::string>& keys, const std::string& kind, const std::string& name) {
  keys.push_back("varnel_protocol/" + name);
  keys.push_back("varnel_protocol/" + kind + "/" + name);
}

struct Keys {
  std::vector<std::string> messages;
  std::vector<std::string> services;
  std::vector<std::string> actions;
};

// Every key of the package in each registry.
inline Keys PackageKeys() {
  Keys keys;
  for (const auto& m : kMessages) AddBothKeys(keys.messages, "msg", m);
  for (const auto& s : kServices) {
    AddBothKeys(keys.services, "srv", s);
    AddBothKeys(keys.messages, "srv", s + "_Request");
    AddBothKeys(keys.messages, "srv", s + "_Response");
  }
  for (const auto& a : kActions) {
    AddBothKeys(keys.actions, "action", a);
    for (const auto& suffix : kActionServiceSuffixes) AddBothKeys(keys.services, "action", a + suffix);
    for (const auto& suffix : kActionMessageSuffixes) AddBothKeys(keys.messages, "action", a + suffix);
  }
  return keys;
}

// The keys of `all` under "<package>/".
inline std::vector<std::string> KeysOf(const std::vector<std::string>& all, const std::string& package) {
  std::vector<std::string> out;
  for (const auto& k : all) {
    if (k.starts_with(package + "/")) out.push_back(k);
  }
  return out;
}

// Each registry holds exactly the package's keys.
inline void ExpectRegistriesHoldThePackage() {
  using testing::UnorderedElementsAreArray;
  const Keys keys = PackageKeys();
  EXPECT_THAT(KeysOf(types::MessageTypeRegistry().Keys(), "varnel_protocol"),
              UnorderedElementsAreArray(keys.messages));
  EXPECT_THAT(KeysOf(types::ServiceTypeRegistry().Keys(), "varnel_protocol"),
              UnorderedElementsAreArray(keys.services));
  EXPECT_THAT(KeysOf(types::ActionTypeRegistry().Keys(), "varnel_protocol"),
              UnorderedElementsAreArray(keys.actions));
}

}  // namespace rosidl_census
