#pragma once

// The automatic tasks this server started on the arm and whose end it has not seen, whether or not a
// caller still waits for them: what a cancel of every goal has to be judged against.
//
//   StartedTasks tasks;
//   tasks.Started(id);                       // the arm accepted the goal
//   tasks.Canceling(answer.GoalsCanceling);  // a cancel answer listed it
//   tasks.OnStatus(array);                   // the action's status topic
//   tasks.Ended(id);                         // its result came
//   tasks.Uncancelled(tasks.Open());         // still running and not being cancelled
//
// A task's end is seen through its result, through a status array that lists it in a terminal state,
// or through a status array that no longer lists a task an earlier one did. The record holds at most
// `limit` tasks, dropping the oldest first, so that tasks whose end never shows do not add up over
// months. Safe to use from several threads at once.

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "action_msgs/native/msg/goal_info.h"
#include "action_msgs/native/msg/goal_status_array.h"
#include "ros/action/goal.h"

namespace ros {

class StartedTasks {
 public:
  static constexpr std::size_t kDefaultLimit = 64;

  explicit StartedTasks(std::size_t limit = kDefaultLimit) : limit_(limit) {}

  void Started(const GoalID& id);
  void Ended(const GoalID& id);
  // Marks those of `goals` that this server started as being cancelled.
  void Canceling(const std::vector<action_msgs_msg::GoalInfo>& goals);
  void OnStatus(const action_msgs_msg::GoalStatusArray& status);

  // Started and not seen to end, oldest first.
  std::vector<GoalID> Open() const;
  // Those of `ids` that are still open and not being cancelled.
  std::vector<GoalID> Uncancelled(const std::vector<GoalID>& ids) const;
  std::size_t size() const;

 private:
  struct Task {
    GoalID id;
    bool canceling = false;
    bool listed = false;  // a status array listed it
  };

  const Task* FindLocked(const GoalID& id) const;

  const std::size_t limit_;
  mutable std::mutex mu_;
  std::deque<Task> tasks_;  // in start order
};

}  // namespace ros
