// The three reply builders of every action type support and the goal accessors of its wrapper
// messages, run over every registered action: the wrappers of each are read member by member, so
// an action whose goal, result or feedback has no field (or a field named like the wrapper's own)
// is held to the same rules as the others.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "all_cases.h"
#include "native_walk.h"

namespace {

using rosidl_samples::ActionCase;
using rosidl_samples::CaseOf;
using rosidl_samples::MessageAt;
using rosidl_samples::NativeMember;
using rosidl_samples::NativeMembersOf;

// The member of a record by its native name.
NativeMember MemberOf(types::Message& msg, std::string_view name) {
  for (const auto& m : NativeMembersOf(msg)) {
    if (m.name == name) return m;
  }
  throw std::logic_error(std::string(msg.GetTypeSupport().Name()) + " has no member " + std::string(name));
}

types::Message& NestedOf(types::Message& msg, std::string_view name) {
  return MessageAt(MemberOf(msg, name), 0);
}

long double NumberOf(types::Message& msg, std::string_view name) {
  const NativeMember m = MemberOf(msg, name);
  return m.read(m.address, 0);
}

// The 16 bytes of a wrapper's goal id, read through the record's own members.
types::GoalID GoalIDOf(types::Message& msg) {
  const NativeMember uuid = MemberOf(NestedOf(msg, "GoalID"), "Uuid");
  types::GoalID id{};
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(uuid.read(uuid.address, i));
  return id;
}

bool Equal(const types::Message& a, const types::Message& b) {
  return &a.GetTypeSupport() == &b.GetTypeSupport() && CaseOf(a.GetTypeSupport())->native_equal(a, b);
}

// A message of the type at sample values (variant 2 makes every sequence three long).
std::unique_ptr<types::Message> Sample(const types::MessageTypeSupport& ts, int variant = 2) {
  auto msg = ts.New();
  CaseOf(ts)->fill_native(*msg, variant);
  return msg;
}

types::GoalID SomeGoalID() {
  types::GoalID id;
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(0xF0 - 7 * i);
  return id;
}

class EveryAction : public testing::Test {
 protected:
  static void SetUpTestSuite() { rosidl_samples::RegisterEverything(); }

  template <typename Check>
  static void ForEachAction(Check check) {
    const auto actions = rosidl_samples::AllActionCases();
    ASSERT_GE(actions.size(), 13u);
    for (const ActionCase& a : actions) {
      SCOPED_TRACE(a.name);
      check(*a.ts);
    }
  }
};

struct StampCase {
  int64_t span_ns;
  int32_t sec;
  uint32_t nanosec;
};

// Whole seconds and the nanoseconds left over; spans that builtin_interfaces/Time cannot hold are
// rounded down and clamped to its seconds.
constexpr StampCase kStamps[] = {
    {1'500'000'000, 1, 500'000'000},
    {999'999'999, 0, 999'999'999},
    {2'000'000'000, 2, 0},
    {0, 0, 0},
    {-1, -1, 999'999'999},
    {int64_t{std::numeric_limits<int32_t>::max()} * 1'000'000'000 + 5, std::numeric_limits<int32_t>::max(),
     5},
    {std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max(), 999'999'999},
};

TEST_F(EveryAction, SendGoalResponseSplitsTheStamp) {
  ForEachAction([](const types::ActionTypeSupport& action) {
    for (const bool accepted : {true, false}) {
      for (const auto& c : kStamps) {
        SCOPED_TRACE(c.span_ns);
        auto msg = action.NewSendGoalResponse(accepted, std::chrono::nanoseconds(c.span_ns));
        ASSERT_EQ(&msg->GetTypeSupport(), &action.SendGoal().Response());
        EXPECT_EQ(dynamic_cast<const types::GoalResponseMessage&>(*msg).GetGoalAccepted(), accepted);
        EXPECT_EQ(NumberOf(*msg, "Accepted"), accepted ? 1 : 0);
        types::Message& stamp = NestedOf(*msg, "Stamp");
        EXPECT_EQ(NumberOf(stamp, "Sec"), c.sec);
        EXPECT_EQ(NumberOf(stamp, "Nanosec"), c.nanosec);
      }
    }
  });
}

TEST_F(EveryAction, GetResultResponseCopiesTheResultOrKeepsItsDefaults) {
  ForEachAction([](const types::ActionTypeSupport& action) {
    // Without a result: the result's defaults.
    auto none = action.NewGetResultResponse(4, nullptr);
    ASSERT_EQ(&none->GetTypeSupport(), &action.GetResult().Response());
    EXPECT_EQ(NumberOf(*none, "Status"), 4);
    EXPECT_TRUE(Equal(NestedOf(*none, "Result"), *action.Result().New()));

    // With one: a copy, which the caller's later changes do not reach.
    auto result = Sample(action.Result());
    auto copied = action.NewGetResultResponse(-6, result.get());
    EXPECT_EQ(NumberOf(*copied, "Status"), -6);
    EXPECT_TRUE(Equal(NestedOf(*copied, "Result"), *result));
    CaseOf(action.Result())->fill_native(*result, 1);
    EXPECT_TRUE(Equal(NestedOf(*copied, "Result"), *Sample(action.Result())));

    // A message of another type is refused, the action's goal and feedback too.
    for (const types::MessageTypeSupport* wrong :
         {&action.Goal(), &action.Feedback(), &action.FeedbackMessage()}) {
      const auto other = wrong->New();
      EXPECT_THROW((void)action.NewGetResultResponse(0, other.get()), types::TypeError) << wrong->Name();
    }
  });
}

// A feedback is never optional, not even one without fields.
TEST_F(EveryAction, FeedbackMessageNeedsAFeedbackOfTheAction) {
  ForEachAction([](const types::ActionTypeSupport& action) {
    const types::GoalID id = SomeGoalID();
    const auto feedback = Sample(action.Feedback());
    auto msg = action.NewFeedbackMessage(id, feedback.get());
    ASSERT_EQ(&msg->GetTypeSupport(), &action.FeedbackMessage());
    EXPECT_EQ(GoalIDOf(*msg), id);
    EXPECT_EQ(dynamic_cast<const types::GoalIDMessage&>(*msg).GetGoalID(), id);
    EXPECT_TRUE(Equal(NestedOf(*msg, "Feedback"), *feedback));

    EXPECT_THROW((void)action.NewFeedbackMessage(id, nullptr), types::TypeError);
    for (const types::MessageTypeSupport* wrong :
         {&action.Goal(), &action.Result(), &action.FeedbackMessage()}) {
      const auto other = wrong->New();
      EXPECT_THROW((void)action.NewFeedbackMessage(id, other.get()), types::TypeError) << wrong->Name();
    }
  });
}

TEST_F(EveryAction, GoalDescriptionIsTheRequestsOwnGoal) {
  ForEachAction([](const types::ActionTypeSupport& action) {
    auto msg = action.SendGoal().Request().New();
    auto& request = dynamic_cast<types::GoalRequestMessage&>(*msg);
    EXPECT_EQ(&request.GetGoalDescription(), &NestedOf(*msg, "Goal"));
    EXPECT_TRUE(Equal(request.GetGoalDescription(), *action.Goal().New()));

    const auto goal = Sample(action.Goal());
    request.SetGoalDescription(goal.get());
    EXPECT_TRUE(Equal(request.GetGoalDescription(), *goal));

    // Refused, and the goal stays as it was.
    EXPECT_THROW(request.SetGoalDescription(nullptr), types::TypeError);
    for (const types::MessageTypeSupport* wrong :
         {&action.Result(), &action.Feedback(), &action.SendGoal().Request()}) {
      const auto other = Sample(*wrong, 1);
      EXPECT_THROW(request.SetGoalDescription(other.get()), types::TypeError) << wrong->Name();
    }
    EXPECT_TRUE(Equal(request.GetGoalDescription(), *goal));
  });
}

// The send-goal and get-result requests and the feedback message: GetGoalID designates the
// message's own bytes.
TEST_F(EveryAction, GoalIDIsAReferenceIntoTheMessage) {
  ForEachAction([](const types::ActionTypeSupport& action) {
    for (const types::MessageTypeSupport* ts :
         {&action.SendGoal().Request(), &action.GetResult().Request(), &action.FeedbackMessage()}) {
      SCOPED_TRACE(ts->Name());
      auto msg = ts->New();
      auto& with_id = dynamic_cast<types::GoalIDMessage&>(*msg);
      EXPECT_EQ(GoalIDOf(*msg), types::GoalID{});
      with_id.SetGoalID(SomeGoalID());
      EXPECT_EQ(GoalIDOf(*msg), SomeGoalID());
      with_id.GetGoalID()[3] = 0x5A;
      types::GoalID expected = SomeGoalID();
      expected[3] = 0x5A;
      EXPECT_EQ(GoalIDOf(*msg), expected);
      EXPECT_EQ(with_id.GetGoalID(), expected);
    }
  });
}

}  // namespace
