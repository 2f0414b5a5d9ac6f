// The arm's interfaces: defaults, conversions and the action builders and accessors.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <string>

#include "expect_pose.h"
#include "rosidl/c_message.h"
#include "rosidl/registry.h"
#include "sensor_msgs/native/msg/joint_state.h"
#include "std_msgs/native/msg/empty.h"
#include "varnel_protocol/msg/detail/trash_info__functions.h"
#include "varnel_protocol/native/action/arm_task_decision.h"
#include "varnel_protocol/native/msg/arm_heart.h"
#include "varnel_protocol/native/msg/exception_handle.h"
#include "varnel_protocol/native/msg/remote_arm_control_force.h"
#include "varnel_protocol/native/msg/remote_arm_control_pose.h"
#include "varnel_protocol/native/msg/trash_info.h"
#include "varnel_protocol/native/register.h"
#include "varnel_protocol/native/srv/jog_move.h"
#include "varnel_protocol/native/srv/task_center_srv.h"

namespace {

using namespace std::chrono_literals;
using types::CMessage;
using namespace varnel_protocol_action;
using varnel_protocol_msg::TrashInfo;
using varnel_protocol_msg::TrashInfoTypeSupport;

using rosidl_expect::ExpectDefaultPose;

// Checks each TrashInfo field against its default. The poses go through ExpectDefaultPose. The
// same check is reused below on the goal's AimTrash and on the request's nested goal, so defaults
// are verified at every depth of nesting.
void ExpectDefaultTrashInfo(const TrashInfo& t) {
  EXPECT_EQ(t.ClassId, 0);
  EXPECT_EQ(t.Location, 0);
  EXPECT_EQ(t.MainaxisType, 0);
  EXPECT_FALSE(t.IsTransparent);
  ExpectDefaultPose(t.MapPose);
  ExpectDefaultPose(t.GrabPose);
  ExpectDefaultPose(t.ObbPose);
  EXPECT_EQ(t.ObbSize.X, 0.0);
  EXPECT_EQ(t.ObbSize.Y, 0.0);
  EXPECT_EQ(t.ObbSize.Z, 0.0);
}

TEST(ArmMessages, Defaults) {
  // New() from the type support returns a generic message, so it is cast to TrashInfo before
  // checking. The New* builders below return typed records by value.
  auto trash = TrashInfoTypeSupport::Instance().New();
  ExpectDefaultTrashInfo(static_cast<const TrashInfo&>(*trash));

  const auto pose = varnel_protocol_msg::NewRemoteArmControlPose();
  EXPECT_EQ(pose.TimeSec, 0);
  ExpectDefaultPose(pose.Pose);

  const auto heart = varnel_protocol_msg::NewArmHeart();
  EXPECT_EQ(heart.TimeSec, 0);
  EXPECT_FALSE(heart.Lock);
  EXPECT_EQ(heart.Model, 0);
  const auto exception = varnel_protocol_msg::NewExceptionHandle();
  EXPECT_EQ(exception.Header.Stamp.Sec, 0);
  EXPECT_EQ(exception.Header.Stamp.Nanosec, 0u);
  EXPECT_EQ(exception.Header.FrameId, "");
  EXPECT_EQ(exception.Errornum, 0);
  const auto force = varnel_protocol_msg::NewRemoteArmControlForce();
  EXPECT_EQ(force.TimeSec, 0);
  EXPECT_EQ(force.X + force.Y + force.Z + force.Force, 0.0);

  const auto goal = NewArmTaskDecision_Goal();
  EXPECT_EQ(goal.CmdId, 0);
  EXPECT_EQ(goal.TaskMode, 0);
  // Concatenating the three strings gives an empty result only when each of them is empty, so one
  // comparison covers all three.
  EXPECT_EQ(goal.TaskName + goal.MapId + goal.CubicleUuid, "");
  EXPECT_FALSE(goal.RetractArm);
  ExpectDefaultTrashInfo(goal.AimTrash);

  const auto request = NewArmTaskDecision_SendGoal_Request();
  // The goal id is compared with a value-initialised GoalID.
  EXPECT_EQ(request.GetGoalID(), types::GoalID{});
  ExpectDefaultTrashInfo(request.Goal.AimTrash);
  const auto response = NewArmTaskDecision_SendGoal_Response();
  EXPECT_FALSE(response.Accepted);
  EXPECT_EQ(response.Stamp.Sec, 0);
  EXPECT_EQ(response.Stamp.Nanosec, 0u);
}

TEST(ArmMessages, FrameIdTakesItsOwnZeroTerminatedBuffer) {
  const auto& ts = varnel_protocol_msg::ExceptionHandleTypeSupport::Instance();
  auto msg = varnel_protocol_msg::NewExceptionHandle();
  msg.Header.FrameId = "abc";
  // CMessage holds a C struct for the given type support. From() fills it from a native record,
  // and To() fills a native record from it.
  CMessage c(ts);
  c.From(msg);
  const auto* s = &c.as<varnel_protocol__msg__ExceptionHandle>()->header.frame_id;
  EXPECT_EQ(s->size, 3u);
  // The capacity is the three characters plus one byte for the terminator. That is why the memcmp
  // covers 4 bytes: it also checks the trailing '\0'.
  EXPECT_EQ(s->capacity, 4u);
  EXPECT_EQ(std::memcmp(s->data, "abc", 4), 0);

  auto back = ts.New();
  c.To(*back);
  EXPECT_EQ(static_cast<varnel_protocol_msg::ExceptionHandle&>(*back).Header.FrameId, "abc");
}

TEST(ArmMessages, TrashInfoSequences) {
  varnel_protocol__msg__TrashInfo__Sequence c{};
  // Converting an empty vector allocates no block. The data pointer stays null and both counts are
  // 0.
  varnel_protocol_msg::TrashInfo__Sequence_to_C(&c, {});
  EXPECT_EQ(c.data, nullptr);
  EXPECT_EQ(c.size, 0u);
  EXPECT_EQ(c.capacity, 0u);

  // A C sequence of two becomes two messages converted in full.
  auto* two = varnel_protocol__msg__TrashInfo__Sequence__create(2);
  two->data[0].class_id = 3;
  two->data[0].map_pose.orientation.w = 0.5;
  two->data[1].obb_size.z = 2.5;
  two->data[1].is_transparent = true;
  std::vector<TrashInfo> native;
  varnel_protocol_msg::TrashInfo__Sequence_to_Native(native, two);
  ASSERT_EQ(native.size(), 2u);
  EXPECT_EQ(native[0].ClassId, 3);
  EXPECT_EQ(native[0].MapPose.Orientation.W, 0.5);
  // Element 0's GrabPose was never written on the C side. It still comes through with the
  // orientation w of 1.0 that create gave it.
  EXPECT_EQ(native[0].GrabPose.Orientation.W, 1.0);
  EXPECT_EQ(native[1].ObbSize.Z, 2.5);
  EXPECT_TRUE(native[1].IsTransparent);

  // Back into the same C sequence: the earlier block is released, the new one is exact.
  native.push_back(TrashInfo());
  // Three native records are written into a C sequence created with two. Afterwards size and
  // capacity are both 3, not a grown block with spare room.
  varnel_protocol_msg::TrashInfo__Sequence_to_C(two, native);
  EXPECT_EQ(two->size, 3u);
  EXPECT_EQ(two->capacity, 3u);
  EXPECT_EQ(two->data[0].class_id, 3);
  EXPECT_EQ(two->data[2].grab_pose.orientation.w, 1.0);
  // A sequence made with __create is released with the matching __destroy.
  varnel_protocol__msg__TrashInfo__Sequence__destroy(two);
}

TEST(ArmServices, TaskCenterPayloads) {
  const auto& request_ts = varnel_protocol_srv::TaskCenterSrv_RequestTypeSupport::Instance();
  auto request = request_ts.New();
  auto& typed = static_cast<varnel_protocol_srv::TaskCenterSrv_Request&>(*request);
  EXPECT_EQ(typed.ModelId, 0);
  EXPECT_EQ(typed.Cmd, 0);
  EXPECT_TRUE(typed.BizData.empty());
  CMessage c_request(request_ts);
  // An empty native byte vector becomes a C sequence with no block at all.
  c_request.From(*request);
  const auto& biz = c_request.as<varnel_protocol__srv__TaskCenterSrv_Request>()->biz_data;
  EXPECT_EQ(biz.data, nullptr);
  EXPECT_EQ(biz.size, 0u);
  EXPECT_EQ(biz.capacity, 0u);

  const auto& response_ts = varnel_protocol_srv::TaskCenterSrv_ResponseTypeSupport::Instance();
  CMessage c_response(response_ts);
  auto empty = response_ts.New();
  // A freshly made C response has no payload, so converting it gives an empty RspData.
  c_response.To(*empty);
  EXPECT_TRUE(static_cast<varnel_protocol_srv::TaskCenterSrv_Response&>(*empty).RspData.empty());

  auto three = varnel_protocol_srv::NewTaskCenterSrv_Response();
  // The payload includes 0 and 255. This shows that a zero byte does not end the payload and that
  // both ends of the uint8 range survive the round trip.
  three.RspData = {7, 0, 255};
  c_response.From(three);
  auto back = response_ts.New();
  c_response.To(*back);
  EXPECT_EQ(static_cast<varnel_protocol_srv::TaskCenterSrv_Response&>(*back).RspData,
            (std::vector<uint8_t>{7, 0, 255}));

  // A C size of 0 leaves a native payload as it was.
  CMessage zero(response_ts);
  zero.To(three);
  EXPECT_EQ(three.RspData, (std::vector<uint8_t>{7, 0, 255}));
}

TEST(ArmMessages, ClonesShareNothing) {
  TrashInfo source;
  source.MapPose.Position.X = 1.0;
  // Clone() returns a typed TrashInfo, while CloneMsg() below returns a generic message that has
  // to be cast back. In both cases a write to the copy must not reach the source.
  TrashInfo copy = source.Clone();
  copy.MapPose.Position.X = 2.0;
  EXPECT_EQ(source.MapPose.Position.X, 1.0);

  sensor_msgs_msg::JointState joints;
  joints.Name = {"a", "b"};
  joints.Position = {1.0, 2.0};
  auto generic = joints.CloneMsg();
  auto& cloned = static_cast<sensor_msgs_msg::JointState&>(*generic);
  cloned.Name[0] = "changed";
  cloned.Position.clear();
  EXPECT_EQ(joints.Name[0], "a");
  EXPECT_EQ(joints.Position.size(), 2u);
}

// The placeholder member of a field-less C struct is neither read nor written.
TEST(ArmMessages, FieldlessMessagesConvertNothing) {
  const auto& ts = std_msgs_msg::EmptyTypeSupport::Instance();
  CMessage c(ts);
  c.as<std_msgs__msg__Empty>()->structure_needs_at_least_one_member = 7;
  varnel_protocol_msg::ArmHeart other;
  // An ArmHeart, a record of another type, is passed to the Empty support's AsCStruct. The test
  // expects neither this call nor the To below to throw, and expects the placeholder to keep its
  // 7.
  ts.AsCStruct(c.get(), other);
  std_msgs_msg::Empty empty;
  c.To(empty);
  EXPECT_EQ(c.as<std_msgs__msg__Empty>()->structure_needs_at_least_one_member, 7);
}

// span_ns is the duration given to the builder. sec and nanosec are the stamp fields it is
// expected to produce.
struct StampCase {
  int64_t span_ns;
  int32_t sec;
  uint32_t nanosec;
};

class SendGoalResponse : public testing::TestWithParam<StampCase> {};

TEST_P(SendGoalResponse, SplitsTheStamp) {
  const auto& action = ArmTaskDecisionTypeSupport::Instance();
  // NewSendGoalResponse takes the accepted flag and a duration. It returns a generic message, and
  // the dynamic_cast to a reference confirms the concrete type.
  auto msg = action.NewSendGoalResponse(true, std::chrono::nanoseconds(GetParam().span_ns));
  const auto& response = dynamic_cast<const ArmTaskDecision_SendGoal_Response&>(*msg);
  EXPECT_TRUE(response.Accepted);
  EXPECT_TRUE(response.GetGoalAccepted());
  EXPECT_EQ(response.Stamp.Sec, GetParam().sec);
  EXPECT_EQ(response.Stamp.Nanosec, GetParam().nanosec);
  EXPECT_FALSE(dynamic_cast<const ArmTaskDecision_SendGoal_Response&>(*action.NewSendGoalResponse(false, 0ns))
                   .GetGoalAccepted());
}

INSTANTIATE_TEST_SUITE_P(
    Spans, SendGoalResponse,
    testing::Values(StampCase{1'500'000'000, 1, 500'000'000}, StampCase{999'999'999, 0, 999'999'999},
                    StampCase{2'000'000'000, 2, 0}, StampCase{0, 0, 0},
                    // Beyond what the C type settles: rounded down, clamped to int32 seconds.
                    StampCase{-1, -1, 999'999'999},
                    StampCase{std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max(),
                              999'999'999}));

TEST(ArmTaskDecisionBuilders, GetResultResponse) {
  const auto& action = ArmTaskDecisionTypeSupport::Instance();
  // A null result pointer yields a response with a default Result. The status argument is stored
  // unchanged.
  auto none = action.NewGetResultResponse(4, nullptr);
  const auto& defaults = dynamic_cast<const ArmTaskDecision_GetResult_Response&>(*none);
  EXPECT_EQ(defaults.Status, 4);
  EXPECT_FALSE(defaults.Result.Status);
  EXPECT_EQ(defaults.Result.StatusCode, 0);
  EXPECT_EQ(defaults.Result.Errmsg, "");

  ArmTaskDecision_Result result;
  result.Status = true;
  result.StatusCode = 17;
  result.Errmsg = "done";
  auto copy = action.NewGetResultResponse(6, &result);
  // The result was copied when the response was built, so this later edit does not show in it.
  result.Errmsg = "changed later";
  const auto& typed = dynamic_cast<const ArmTaskDecision_GetResult_Response&>(*copy);
  EXPECT_EQ(typed.Status, 6);
  EXPECT_TRUE(typed.Result.Status);
  EXPECT_EQ(typed.Result.StatusCode, 17);
  EXPECT_EQ(typed.Result.Errmsg, "done");

  const auto goal = NewArmTaskDecision_Goal();
  // A Goal where a Result is expected is rejected with TypeError.
  EXPECT_THROW((void)action.NewGetResultResponse(0, &goal), types::TypeError);
}

TEST(ArmTaskDecisionBuilders, FeedbackMessage) {
  const auto& action = ArmTaskDecisionTypeSupport::Instance();
  types::GoalID id;
  // Each byte is set to its index plus one, so every position holds a distinct value.
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(i + 1);
  ArmTaskDecision_Feedback feedback;
  feedback.RunStage = 3;
  auto msg = action.NewFeedbackMessage(id, &feedback);
  const auto& typed = dynamic_cast<const ArmTaskDecision_FeedbackMessage&>(*msg);
  EXPECT_EQ(typed.GetGoalID(), id);
  EXPECT_EQ(typed.Feedback.RunStage, 3);

  // Unlike NewGetResultResponse, a null feedback pointer here is an error, not a request for
  // defaults.
  EXPECT_THROW((void)action.NewFeedbackMessage(id, nullptr), types::TypeError);
  const ArmTaskDecision_Result result;
  try {
    (void)action.NewFeedbackMessage(id, &result);
    ADD_FAILURE() << "no type error";
  } catch (const types::TypeError& e) {
    // The error names both types in the full "<package>/action/<Name>" form.
    EXPECT_EQ(e.got(), "varnel_protocol/action/ArmTaskDecision_Result");
    EXPECT_EQ(e.expected(), "varnel_protocol/action/ArmTaskDecision_Feedback");
  }
}

// The goal id accessors of the three wrappers that carry one, reached as the ROS layer reaches
// them: through the generic interface.
TEST(ArmTaskDecisionAccessors, GoalIDThroughTheGenericInterface) {
  // These are the three type supports whose messages implement GoalIDMessage. Each New() result
  // must cast to it, or the ASSERT stops that iteration.
  const types::MessageTypeSupport* wrappers[] = {&ArmTaskDecision_SendGoal_RequestTypeSupport::Instance(),
                                                 &ArmTaskDecision_GetResult_RequestTypeSupport::Instance(),
                                                 &ArmTaskDecision_FeedbackMessageTypeSupport::Instance()};
  for (const auto* ts : wrappers) {
    SCOPED_TRACE(ts->Name());
    auto msg = ts->New();
    auto* with_id = dynamic_cast<types::GoalIDMessage*>(msg.get());
    ASSERT_NE(with_id, nullptr);
    types::GoalID id{};
    id[0] = 0xAB;
    id[15] = 0x01;
    with_id->SetGoalID(id);
    EXPECT_EQ(with_id->GetGoalID(), id);
    // GetGoalID returns a mutable reference, so this writes into the message itself.
    with_id->GetGoalID()[5] = 0x55;  // writes through to the message
    types::CMessage c(*ts);
    // A round trip through the C struct must keep both the byte written through the reference and
    // the one set with SetGoalID.
    c.From(*msg);
    auto back = ts->New();
    c.To(*back);
    EXPECT_EQ(dynamic_cast<types::GoalIDMessage&>(*back).GetGoalID()[5], 0x55);
    EXPECT_EQ(dynamic_cast<types::GoalIDMessage&>(*back).GetGoalID()[0], 0xAB);
  }
}

TEST(ArmTaskDecisionAccessors, GoalDescription) {
  ArmTaskDecision_SendGoal_Request request;
  types::GoalRequestMessage& generic = request;

  const ArmTaskDecision_Result wrong;
  EXPECT_THROW(generic.SetGoalDescription(&wrong), types::TypeError);
  EXPECT_THROW(generic.SetGoalDescription(nullptr), types::TypeError);
  EXPECT_EQ(request.Goal.CmdId, 0);

  ArmTaskDecision_Goal goal;
  goal.CmdId = 7;
  goal.TaskMode = 6;
  // The goal is copied into the request, so the later change to CmdId is not seen.
  generic.SetGoalDescription(&goal);
  goal.CmdId = 8;
  EXPECT_EQ(request.Goal.CmdId, 7);
  EXPECT_EQ(request.Goal.TaskMode, 6);

  // The description is the request's own goal.
  static_cast<ArmTaskDecision_Goal&>(generic.GetGoalDescription()).RetractArm = true;
  EXPECT_TRUE(request.Goal.RetractArm);
}

}  // namespace
