// The record of the automatic tasks the bridge started: what counts as a task's end, what as being
// cancelled, and its bound.

#include "rosbridge/started_tasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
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
      {"canceling stays so",
       {Status({{1, GoalState::kCanceling}}), Status({{1, GoalState::kExecuting}})},
       {Id(1)},
       {}},
      {"succeeded", {Status({{1, GoalState::kSucceeded}})}, {}, {}},
      {"canceled", {Status({{1, GoalState::kCanceled}})}, {}, {}},
      {"aborted", {Status({{1, GoalState::kAborted}})}, {}, {}},
      // An array published before the goal was accepted may come after it.
      {"not listed yet", {Status({{2, GoalState::kExecuting}})}, {Id(1)}, {Id(1)}},
      // An array that leaves a task out tells nothing about it (another server on the action's name,
      // a relay, an arm that lists only the goals that changed): only the arm's word about the task
      // itself ends it.
      {"listed, then left out", {Status({{1, GoalState::kExecuting}}), Status({})}, {Id(1)}, {Id(1)}},
      {"left out, then listed again",
       {Status({{1, GoalState::kExecuting}}), Status({{2, GoalState::kExecuting}}),
        Status({{1, GoalState::kExecuting}, {2, GoalState::kSucceeded}})},
       {Id(1)},
       {Id(1)}},
      {"left out, then listed ended",
       {Status({{1, GoalState::kExecuting}}), Status({}), Status({{1, GoalState::kAborted}})},
       {},
       {}},
      {"canceling, then left out", {Status({{1, GoalState::kCanceling}}), Status({})}, {Id(1)}, {}},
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

// "Unknown goal" from the arm ends a task it acknowledged; one whose goal it has not answered may
// still reach it or be decided, until a while after its call ended.
TEST(StartedTasksTest, AnUnknownGoalEndsOnlyATaskTheArmAcknowledgedOrLongUnanswered) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::function<void(StartedTasks&)> record;
    core::Clock::duration settle;
    bool ends;
  };
  const Case cases[] = {
      {"accepted in its answer", [](StartedTasks& t) { t.Started(Id(1)); }, 1h, true},
      {"unanswered, listed on the status topic since",
       [](StartedTasks& t) {
         t.Unanswered(Id(1));
         t.OnStatus(Status({{1, GoalState::kExecuting}}));
       },
       1h, true},
      {"unanswered a moment ago", [](StartedTasks& t) { t.Unanswered(Id(1)); }, 1h, false},
      {"unanswered long enough ago", [](StartedTasks& t) { t.Unanswered(Id(1)); }, 0s, true},
      {"its request still on its way", [](StartedTasks& t) { t.Sending(Id(1)); }, 0s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartedTasks tasks;
    c.record(tasks);
    EXPECT_EQ(tasks.Unknown(Id(1), c.settle), c.ends);
    EXPECT_EQ(tasks.size(), c.ends ? 0u : 1u);
  }
}

TEST(StartedTasksTest, OnlyGoalsWhoseRequestWentOutAreKept) {
  StartedTasks tasks;
  action_msgs_msg::GoalInfo one(types::kZeroValued);
  one.GoalId.Uuid = Id(1);

  // While a request is on its way, the goal is not judged; what is heard of it meanwhile counts.
  tasks.Sending(Id(1));
  tasks.Sending(Id(2));
  tasks.Sending(Id(3));
  tasks.Sending(Id(4));
  EXPECT_EQ(tasks.Open(), std::vector<GoalID>{});
  EXPECT_EQ(tasks.OnTheirWay(), (std::vector<GoalID>{Id(1), Id(2), Id(3), Id(4)}));
  tasks.Canceling({one});
  tasks.OnStatus(Status({{3, GoalState::kExecuting}}));

  tasks.Started(Id(1));
  tasks.NotStarted(Id(2));  // rejected, or the request never went out
  tasks.Unanswered(Id(3));  // listed by the arm meanwhile: accepted all the same
  tasks.Unanswered(Id(4));  // out, its answer lost: it may run
  EXPECT_EQ(tasks.Open(), (std::vector<GoalID>{Id(1), Id(3), Id(4)}));
  EXPECT_EQ(tasks.Uncancelled(tasks.Open()), (std::vector<GoalID>{Id(3), Id(4)}));
  EXPECT_EQ(tasks.OnTheirWay(), std::vector<GoalID>{});

  // A cancel waits for the answers of goals on their way, as long as its context lets it.
  tasks.Sending(Id(5));
  auto [waiting, stop] = core::Context::WithCancel(core::Context::Background());
  std::thread answer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tasks.Started(Id(5));
  });
  tasks.AwaitSent(waiting, {Id(1), Id(2), Id(5)});
  EXPECT_EQ(tasks.OnTheirWay(), std::vector<GoalID>{});
  answer.join();
  tasks.Sending(Id(6));
  stop();
  tasks.AwaitSent(waiting, {Id(6)});  // returns at once
  EXPECT_EQ(tasks.OnTheirWay(), std::vector<GoalID>{Id(6)});

  // Goals that never went out leave a running task where it is, however many.
  StartedTasks bounded;
  bounded.Started(Id(1));
  for (std::uint8_t n = 2; n < 200; ++n) {
    bounded.Sending(Id(n));
    bounded.NotStarted(Id(n));
  }
  EXPECT_EQ(bounded.Open(), std::vector<GoalID>{Id(1)});
}

TEST(StartedTasksTest, AFullRecordDropsWhatIsLeastLikelyStillRunning) {
  action_msgs_msg::GoalInfo three(types::kZeroValued);
  three.GoalId.Uuid = Id(3);
  StartedTasks tasks(4);
  tasks.Started(Id(1));
  tasks.Started(Id(2));
  tasks.Started(Id(3));
  tasks.Sending(Id(4));
  tasks.Unanswered(Id(4));
  tasks.Canceling({three});
  tasks.Started(Id(5));  // a task being cancelled goes first
  EXPECT_EQ(tasks.Open(), (std::vector<GoalID>{Id(1), Id(2), Id(4), Id(5)}));
  tasks.OnStatus(Status({{5, GoalState::kCanceling}}));
  tasks.Started(Id(6));  // also when the status topic told it
  EXPECT_EQ(tasks.Open(), (std::vector<GoalID>{Id(1), Id(2), Id(4), Id(6)}));
  tasks.Started(Id(7));  // then a goal sent without an answer
  EXPECT_EQ(tasks.Open(), (std::vector<GoalID>{Id(1), Id(2), Id(6), Id(7)}));
  tasks.Started(Id(8));  // then the oldest accepted task
  EXPECT_EQ(tasks.Open(), (std::vector<GoalID>{Id(2), Id(6), Id(7), Id(8)}));
  tasks.Sending(Id(9));  // a goal on its way pushes out the oldest task too, and goes last itself
  EXPECT_EQ(tasks.Open(), (std::vector<GoalID>{Id(6), Id(7), Id(8)}));
  EXPECT_EQ(tasks.size(), 4u);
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
