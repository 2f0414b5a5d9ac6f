// The record of the automatic tasks the bridge started: what counts as a task's end, what as being
// cancelled, and its bound.

#include "rosbridge/started_tasks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ros::GoalID;
using ros::GoalState;
using ros::StartedTasks;

GoalID Id(std::uint8_t n) {
  GoalID id{};
  id[0] = n;
  return id;
}

action_msgs_msg::GoalStatusArray Status(const std::vector<std::pair<std::uint8_t, GoalState>>& goals) {
  action_msgs_msg::GoalStatusArray array(types::kZeroValued);
  for (const auto& [n, state] : goals) {
    action_msgs_msg::GoalStatus s(types::kZeroValued);
    s.GoalInfo.GoalId.Uuid = Id(n);
    s.Status = static_cast<std::int8_t>(state);
    array.StatusList.push_back(s);
  }
  return array;
}

TEST(StartedTasksTest, StatusArraysTellEndsAndCancels) {
  struct Case {
    const char* name;
    std::vector<action_msgs_msg::GoalStatusArray> arrays;
    std::vector<GoalID> want_open;
    std::vector<GoalID> want_uncancelled;
  };
  const Case cases[] = {
      {"no array yet", {}, {Id(1)}, {Id(1)}},
      {"executing", {Status({{1, GoalState::kExecuting}})}, {Id(1)}, {Id(1)}},
      {"canceling", {Status({{1, GoalState::kCanceling}})}, {Id(1)}, {}},
      {"canceling stays so", {Status({{1, GoalState::kCanceling}}), Status({{1, GoalState::kExecuting}})},
       {Id(1)}, {}},
      {"succeeded", {Status({{1, GoalState::kSucceeded}})}, {}, {}},
      {"canceled", {Status({{1, GoalState::kCanceled}})}, {}, {}},
      {"aborted", {Status({{1, GoalState::kAborted}})}, {}, {}},
      // An array published before the goal was accepted may come after it.
      {"not listed yet", {Status({{2, GoalState::kExecuting}})}, {Id(1)}, {Id(1)}},
      {"listed, then gone", {Status({{1, GoalState::kExecuting}}), Status({})}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartedTasks tasks;
    tasks.Started(Id(1));
    for (const auto& a : c.arrays) tasks.OnStatus(a);
    EXPECT_EQ(tasks.Open(), c.want_open);
    EXPECT_EQ(tasks.Uncancelled({Id(1)}), c.want_uncancelled);
  }
}

TEST(StartedTasksTest, ResultsAndCancelAnswersSettleOnlyTheirOwnTasks) {
  StartedTasks tasks;
  tasks.Started(Id(1));
  tasks.Started(Id(2));
  tasks.Started(Id(3));
  action_msgs_msg::GoalInfo two(types::kZeroValued);
  two.GoalId.Uuid = Id(2);
  action_msgs_msg::GoalInfo foreign(types::kZeroValued);
  foreign.GoalId.Uuid = Id(9);
  tasks.Canceling({two, foreign});
  tasks.Ended(Id(3));
  EXPECT_EQ(tasks.Open(), (std::vector<GoalID>{Id(1), Id(2)}));
  EXPECT_EQ(tasks.Uncancelled({Id(1), Id(2), Id(3), Id(9)}), std::vector<GoalID>{Id(1)});
}

TEST(StartedTasksTest, TasksWhoseEndNeverShowsAreBounded) {
  StartedTasks tasks(4);
  for (std::uint8_t n = 1; n <= 200; ++n) tasks.Started(Id(n));
  EXPECT_EQ(tasks.size(), 4u);
  EXPECT_EQ(tasks.Open(), (std::vector<GoalID>{Id(197), Id(198), Id(199), Id(200)}));
  EXPECT_EQ(StartedTasks().size(), 0u);
  StartedTasks defaults;
  for (int n = 0; n < 1000; ++n) defaults.Started(Id(static_cast<std::uint8_t>(n % 250)));
  EXPECT_LE(defaults.size(), StartedTasks::kDefaultLimit);
}

}  // namespace
