// What the package's actions add to the checks that every action gets (action_builders_test.cc):
// the named constructors, builders copying results and feedbacks with nested sequences and texts,
// and the result whose one field is an empty message.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rosidl/c_message.h"
#include "varnel_protocol/native/action/arm_clean_paper_on_toilet.h"
#include "varnel_protocol/native/action/arm_mapping.h"
#include "varnel_protocol/native/action/arm_task.h"
#include "varnel_protocol/native/action/arm_toilet_planning.h"
#include "varnel_protocol/native/action/controller.h"
#include "varnel_protocol/native/action/local_planning.h"
#include "varnel_protocol/native/action/monitor_print.h"
#include "varnel_protocol/native/action/planner.h"
#include "varnel_protocol/native/action/security.h"

namespace {

using namespace varnel_protocol_action;

// Casts a built record to its concrete type by reference. dynamic_cast on a reference throws
// std::bad_cast when the builder made another type, which fails the test rather than reading the
// wrong layout. The returned reference points into msg, so a temporary passed here lives only
// until the end of the full expression.
template <typename T>
const T& As(const std::unique_ptr<types::Message>& msg) {
  return dynamic_cast<const T&>(*msg);
}

// Fills byte i with i * 11 + 1 (1, 12, 23, ...), so no byte is zero and neighbouring bytes differ.
// An id that a builder dropped, zeroed or reordered then fails the comparison with a second call.
types::GoalID SomeGoalID() {
  types::GoalID id;
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(i * 11 + 1);
  return id;
}

// Each named constructor must match what the type support's New() makes. Everything is zero except
// the orientation W of nested poses, which is 1.0, and the wrappers must nest the same defaulted
// goal, feedback or result.
TEST(ActionConstructors, GiveTheDefaultsThatNewGives) {
  const auto goal = NewArmCleanPaperOnToilet_Goal();
  EXPECT_EQ(goal.Cmd, 0);
  EXPECT_EQ(goal.ToiltCenterPose.Orientation.W, 1.0);
  EXPECT_EQ(goal.TargetPaperPose.Orientation.W, 1.0);
  EXPECT_EQ(goal.TargetPaperPose.Position.X + goal.ToiltCenterPose.Orientation.Z, 0.0);
  EXPECT_TRUE(goal ==
              As<ArmCleanPaperOnToilet_Goal>(ArmCleanPaperOnToilet_GoalTypeSupport::Instance().New()));
  // The send-goal request nests a goal equal to the one from NewArmCleanPaperOnToilet_Goal, so its
  // poses carry W 1.0 as well, while its goal id is all zeros.
  const auto request = NewArmCleanPaperOnToilet_SendGoal_Request();
  EXPECT_EQ(request.GetGoalID(), types::GoalID{});
  EXPECT_TRUE(request.Goal == goal);

  const auto feedback = NewPlanner_FeedbackMessage();
  EXPECT_EQ(feedback.GetGoalID(), types::GoalID{});
  EXPECT_EQ(feedback.Feedback.CurrentPose.Pose.Orientation.W, 1.0);
  EXPECT_EQ(feedback.Feedback.CurrentPose.Pose.Position.X, 0.0);
  EXPECT_EQ(feedback.Feedback.Index, 0);
  EXPECT_TRUE(feedback == As<Planner_FeedbackMessage>(Planner_FeedbackMessageTypeSupport::Instance().New()));

  // A new get-result response has status 0 and a result whose two paths hold no poses and an empty
  // frame id.
  const auto response = NewLocalPlanning_GetResult_Response();
  EXPECT_EQ(response.Status, 0);
  EXPECT_TRUE(response.Result.LocalPath.Poses.empty());
  EXPECT_TRUE(response.Result.GlobalPath.Poses.empty());
  EXPECT_EQ(response.Result.GlobalPath.Header.FrameId, "");
  EXPECT_FALSE(response.Result.StartNeedSpin || response.Result.EndNeedSpin);
  EXPECT_TRUE(response == As<LocalPlanning_GetResult_Response>(
                              LocalPlanning_GetResult_ResponseTypeSupport::Instance().New()));

  // The one non-zero default of a new planner goal is deep inside its transform.
  const auto planner = NewPlanner_Goal();
  EXPECT_EQ(planner.CabinMapTransform.Transform.Rotation.W, 1.0);
  EXPECT_TRUE(planner.LiftInnerFrame.Points.empty());
}

// NewGetResultResponse(status, &result) puts the status on the response and copies the result into
// it. The byte changed to 7 after the call checks that the copy is deep, since the response still
// reads 1, 2, 3.
TEST(ActionBuilders, ArmTaskResultKeepsItsTrashEntries) {
  const auto& action = ArmTaskTypeSupport::Instance();
  ArmTask_Result result;
  result.Status = 2;
  result.Errmsg = "two left";
  result.TrashBlacklist.resize(2);
  result.TrashBlacklist[0].Img.Data = {1, 2, 3};
  result.TrashBlacklist[1].Type = 9;
  result.TrashBlacklist[1].ObbPose.Orientation.W = 0.0;
  auto msg = action.NewGetResultResponse(6, &result);
  result.TrashBlacklist[0].Img.Data[0] = 7;
  const auto& response = As<ArmTask_GetResult_Response>(msg);
  EXPECT_EQ(response.Status, 6);
  EXPECT_EQ(response.Result.Status, 2);
  EXPECT_EQ(response.Result.Errmsg, "two left");
  ASSERT_EQ(response.Result.TrashBlacklist.size(), 2u);
  EXPECT_EQ(response.Result.TrashBlacklist[0].Img.Data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(response.Result.TrashBlacklist[1].Type, 9);
  EXPECT_EQ(response.Result.TrashBlacklist[1].ObbPose.Orientation.W, 0.0);

  // A null result makes a response holding a default result, here an empty blacklist, instead of
  // throwing.
  EXPECT_TRUE(
      As<ArmTask_GetResult_Response>(action.NewGetResultResponse(0, nullptr)).Result.TrashBlacklist.empty());

  ArmTask_Feedback feedback;
  feedback.RunStage = 3;
  // The feedback builder copies both the goal id, found under GoalID.Uuid, and the feedback record
  // into one FeedbackMessage.
  const auto fb = action.NewFeedbackMessage(SomeGoalID(), &feedback);
  EXPECT_EQ(As<ArmTask_FeedbackMessage>(fb).Feedback.RunStage, 3);
  EXPECT_EQ(As<ArmTask_FeedbackMessage>(fb).GoalID.Uuid, SomeGoalID());
}

TEST(ActionBuilders, ResultsAndFeedbacksOfTheirOwnShape) {
  // With a null result the response carries the status given, a result of zero and empty text.
  const auto clean = ArmCleanPaperOnToiletTypeSupport::Instance().NewGetResultResponse(4, nullptr);
  EXPECT_EQ(As<ArmCleanPaperOnToilet_GetResult_Response>(clean).Status, 4);
  EXPECT_EQ(As<ArmCleanPaperOnToilet_GetResult_Response>(clean).Result.Result, 0);
  EXPECT_EQ(As<ArmCleanPaperOnToilet_GetResult_Response>(clean).Result.Message, "");
  // Another action's result of the same definition is refused.
  ArmToiletPlanning_Result lookalike;
  EXPECT_THROW((void)ArmCleanPaperOnToiletTypeSupport::Instance().NewGetResultResponse(0, &lookalike),
               types::TypeError);

  Security_Result safe;
  safe.State = true;
  // Security_Result's one field is a bool: a record with true comes back true, and a null result
  // gives the default false.
  EXPECT_TRUE(As<Security_GetResult_Response>(SecurityTypeSupport::Instance().NewGetResultResponse(2, &safe))
                  .Result.State);
  EXPECT_FALSE(
      As<Security_GetResult_Response>(SecurityTypeSupport::Instance().NewGetResultResponse(2, nullptr))
          .Result.State);

  MonitorPrint_Feedback now;
  // The string holds six bytes with a NUL in the middle. The comparison shows the feedback copy
  // keeps all six bytes instead of stopping at the NUL.
  now.StatesNow = std::string("arm\0ok", 6);
  const auto printed = MonitorPrintTypeSupport::Instance().NewFeedbackMessage(SomeGoalID(), &now);
  EXPECT_EQ(As<MonitorPrint_FeedbackMessage>(printed).Feedback.StatesNow, std::string("arm\0ok", 6));
  MonitorPrint_Result final_states;
  final_states.StatesFinal = "done";
  EXPECT_EQ(As<MonitorPrint_GetResult_Response>(
                MonitorPrintTypeSupport::Instance().NewGetResultResponse(1, &final_states))
                .Result.StatesFinal,
            "done");

  // A feedback without fields is still demanded, and only the goal id travels.
  ArmMapping_Feedback nothing;
  const auto mapped = ArmMappingTypeSupport::Instance().NewFeedbackMessage(SomeGoalID(), &nothing);
  EXPECT_EQ(As<ArmMapping_FeedbackMessage>(mapped).GetGoalID(), SomeGoalID());
  // Unlike the result builders, which take null as a default result, the feedback builder throws
  // on null even for this feedback without fields.
  EXPECT_THROW((void)ArmMappingTypeSupport::Instance().NewFeedbackMessage(SomeGoalID(), nullptr),
               types::TypeError);
}

// Controller_Result holds one field, an empty message: unlike a result without fields, its
// conversions test the type, and then write nothing.
TEST(ActionBuilders, ControllerResultIsAnEmptyMessageWithATypeTest) {
  // The C struct of std_msgs/Empty holds only the generator's placeholder byte. Setting it to 7
  // first shows that a successful conversion leaves it untouched.
  const auto& ts = Controller_ResultTypeSupport::Instance();
  // CMessage holds a C struct of the type made from ts. get() gives the untyped pointer that the
  // conversions take, and as<T>() gives the typed one.
  types::CMessage c(ts);
  auto* c_result = c.as<varnel_protocol__action__Controller_Result>();
  c_result->result.structure_needs_at_least_one_member = 7;
  const Controller_Feedback other;
  // AsCStruct checks the native record's type before writing and refuses a Controller_Feedback
  // with types::TypeError.
  EXPECT_THROW(ts.AsCStruct(c.get(), other), types::TypeError);
  const Controller_Result result;
  ts.AsCStruct(c.get(), result);
  EXPECT_EQ(c_result->result.structure_needs_at_least_one_member, 7);
  Controller_Feedback target;
  EXPECT_THROW(ts.AsNativeStruct(target, c.get()), types::TypeError);

  const auto& action = ControllerTypeSupport::Instance();
  // The action builder accepts this result and sets the status; a feedback record passed in its
  // place throws.
  EXPECT_EQ(As<Controller_GetResult_Response>(action.NewGetResultResponse(3, &result)).Status, 3);
  EXPECT_THROW((void)action.NewGetResultResponse(3, &other), types::TypeError);
}

}  // namespace
