#pragma once

// The automatic tasks this server sent to the arm and whose end it has not seen, whether or not a
// caller still waits for them: what a cancel of every goal has to be judged against.
//
//   StartedTasks tasks;
//   tasks.Sending(id);                       // before the goal request goes out
//   tasks.Started(id);                       // the arm accepted the goal
//   tasks.Unanswered(id);                    // or: it went out, but no answer came
//   tasks.NotStarted(id);                    // or: rejected, or it never went out
//   tasks.Canceling(answer.GoalsCanceling);  // a cancel answer listed it
//   tasks.OnStatus(array);                   // the action's status topic
//   tasks.Ended(id);                         // its result came, or the arm's word about it alone
//   tasks.Unknown(id, settle);               // the arm does not know it (yet?)
//   tasks.Uncancelled(tasks.Open());         // still running and not being cancelled
//
// A task leaves the record only on evidence about that task: its result, a status entry for its goal
// id in a terminal state, or the arm's answer about that goal alone (ended, or unknown to it). A
// status array that does not list a task tells nothing about it: nothing makes an array a complete
// list (another server on the action's name, a relay, an arm that publishes only the goals that
// changed), so such a task stays, and a cancel asks the arm about it once. A goal whose request never
// went out is none of the arm's and is not kept; one whose request went out but whose answer was
// lost, late or cut off may run on the arm and is kept.
//
// While its request is on its way a goal is in the record but not yet Open(): a cancel answer or a
// status array that lists it meanwhile still counts once the goal's own answer is in, and a cancel
// that began meanwhile can wait for that answer (AwaitSent) to judge the goal with the others.
//
// The record holds at most `limit` tasks, so that tasks whose end never shows do not add up over
// months. When it is full, the one least likely to be still running goes first:
//   1. a task being cancelled (the arm has agreed to end it);
//   2. a goal sent without an answer (it may never have reached the arm, or been rejected);
//   3. a task the arm accepted;
//   4. a goal whose request is still on its way (its sender records it again with the answer);
// the oldest first within each. Safe to use from several threads at once.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "action_msgs/native/msg/goal_info.h"
#include "action_msgs/native/msg/goal_status_array.h"
#include "core/context.h"
#include "ros/action/goal.h"

namespace ros {

class StartedTasks {
 public:
  static constexpr std::size_t kDefaultLimit = 64;

  explicit StartedTasks(std::size_t limit = kDefaultLimit) : limit_(limit) {}

  void Sending(const GoalID& id);
  void Started(const GoalID& id);
  void Unanswered(const GoalID& id);
  void NotStarted(const GoalID& id);
  void Ended(const GoalID& id);
  // The arm, asked about the goal alone, does not know it. A goal it has acknowledged (accepted in
  // its answer, or listed on the status topic) has ended. One whose request it has not answered may
  // still be on its way to the arm or being decided, and may run yet: it ends only once `settle` has
  // passed since its call ended without an answer. Whether the goal has left the record.
  bool Unknown(const GoalID& id, core::Clock::duration settle);
  // Marks those of `goals` that this server sent as being cancelled.
  void Canceling(const std::vector<action_msgs_msg::GoalInfo>& goals);
  void OnStatus(const action_msgs_msg::GoalStatusArray& status);

  // Sent, not seen to end and no longer on their way, oldest first.
  std::vector<GoalID> Open() const;
  // Those whose request is on its way.
  std::vector<GoalID> OnTheirWay() const;
  // Waits until none of `ids` is on its way any more, or `ctx` ends.
  void AwaitSent(const core::ContextPtr& ctx, const std::vector<GoalID>& ids);
  // Those of `ids` that are still in the record and not being cancelled, goals on their way among
  // them: a cancel that could not wait for their answers has not judged them.
  std::vector<GoalID> Uncancelled(const std::vector<GoalID>& ids) const;
  std::size_t size() const;

 private:
  enum class Stage { kSending, kUnanswered, kAccepted };
  struct Task {
    GoalID id;
    Stage stage = Stage::kSending;
    bool canceling = false;
    core::Clock::time_point unanswered_since{};  // when its call ended without the arm's answer
  };

  Task* FindLocked(const GoalID& id);
  const Task* FindLocked(const GoalID& id) const;
  // The goal's entry in `stage`; a new one at the end when it has none.
  void RecordLocked(const GoalID& id, Stage stage);
  void EraseLocked(const GoalID& id);
  void BoundLocked();

  const std::size_t limit_;
  mutable std::mutex mu_;
  std::condition_variable sent_;  // a goal left its way
  std::deque<Task> tasks_;        // in the order their requests went out
};

}  // namespace ros
