// Goal ids and the goal state machine of actions.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "ros/action/goal.h"

namespace {

using ros::GoalEvent;
using ros::GoalState;

// Draws 200 ids. In each, the high nibble of byte 6 must be 4 and the top two bits of byte 8 must
// be binary 10, which forces the regex's "4" and [89ab]. No id may be all zero or repeat an
// earlier one.
TEST(GoalID, FreshIdsAreRandomVersion4UuidsAndNeverZero) {
  std::set<ros::GoalID> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = ros::NewGoalID();
    ASSERT_TRUE(id.ok()) << id.error().message();
    EXPECT_FALSE(ros::IsZeroGoalID(*id));
    EXPECT_EQ((*id)[6] >> 4, 4);
    EXPECT_EQ((*id)[8] >> 6, 2);
    EXPECT_TRUE(
        std::regex_match(ros::GoalIDText(*id),
                         std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_TRUE(seen.insert(*id).second);
  }
  // A value-initialized id is the all-zero id. Setting only byte 15 to 0xab changes just the last
  // two hex digits, so GoalIDText prints the bytes in index order.
  ros::GoalID id{};
  EXPECT_TRUE(ros::IsZeroGoalID(id));
  EXPECT_EQ(ros::GoalIDText(id), "00000000-0000-0000-0000-000000000000");
  id[15] = 0xab;
  EXPECT_FALSE(ros::IsZeroGoalID(id));
  EXPECT_EQ(ros::GoalIDText(id), "00000000-0000-0000-0000-0000000000ab");
}

TEST(GoalState, OnlyTheActionProtocolsTransitionsAreAllowed) {
  struct Allowed {
    GoalState from;
    GoalEvent event;
    GoalState to;
  };
  const std::vector<Allowed> allowed = {
      {GoalState::kAccepted, GoalEvent::kExecute, GoalState::kExecuting},
      {GoalState::kAccepted, GoalEvent::kCancelGoal, GoalState::kCanceling},
      {GoalState::kExecuting, GoalEvent::kCancelGoal, GoalState::kCanceling},
      {GoalState::kExecuting, GoalEvent::kSucceed, GoalState::kSucceeded},
      {GoalState::kExecuting, GoalEvent::kAbort, GoalState::kAborted},
      {GoalState::kCanceling, GoalEvent::kCanceled, GoalState::kCanceled},
      {GoalState::kCanceling, GoalEvent::kSucceed, GoalState::kSucceeded},
      {GoalState::kCanceling, GoalEvent::kAbort, GoalState::kAborted},
  };
  // States are walked as integers 0 through 6, so the enum values are taken to be contiguous from
  // 0. Any state and event pair missing from the allowed table must give an empty optional, for
  // example succeeded plus kAbort.
  for (int s = 0; s <= 6; ++s) {
    for (GoalEvent e : {GoalEvent::kExecute, GoalEvent::kCancelGoal, GoalEvent::kSucceed, GoalEvent::kAbort,
                        GoalEvent::kCanceled}) {
      const auto from = static_cast<GoalState>(s);
      SCOPED_TRACE(ros::GoalStateName(from) + " + " + std::string(ros::GoalEventName(e)));
      std::optional<GoalState> expected;
      for (const auto& a : allowed) {
        if (a.from == from && a.event == e) expected = a.to;
      }
      EXPECT_EQ(ros::Transition(from, e), expected);
    }
    const auto state = static_cast<GoalState>(s);
    // Exactly the values 4, 5 and 6 count as terminal; none of them is a from-state in the allowed
    // table, so no event leaves them.
    EXPECT_EQ(ros::IsTerminal(state), s >= 4);
  }
  EXPECT_EQ(ros::GoalStateName(GoalState::kCanceling), "canceling");
  // A value outside the enum is named by its decimal number.
  EXPECT_EQ(ros::GoalStateName(static_cast<GoalState>(9)), "9");
}

}  // namespace
