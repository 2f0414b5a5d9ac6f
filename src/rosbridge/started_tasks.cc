/*
 * Tracks the automatic-task goals the bridge sends, so that a cancel can tell which of them may
 * still run. The sender moves each goal from Sending to Accepted or Unanswered, and NotStarted or
 * Ended drops it. OnStatus, fed by the action's status topic, promotes listed goals to Accepted,
 * marks those being cancelled and drops finished ones. Every access holds mu_, and sent_ wakes
 * AwaitSent whenever a stage changes or an entry goes. BoundLocked keeps the list within limit_ by
 * dropping the entry least likely to be running.
 */
#include "rosbridge/started_tasks.h"

#include <algorithm>

namespace ros {

void StartedTasks::Sending(const GoalID& id) {
  std::lock_guard lock(mu_);
  RecordLocked(id, Stage::kSending);
}

void StartedTasks::Started(const GoalID& id) {
  std::lock_guard lock(mu_);
  RecordLocked(id, Stage::kAccepted);
}

void StartedTasks::Unanswered(const GoalID& id) {
  std::lock_guard lock(mu_);
  RecordLocked(id, Stage::kUnanswered);
}

void StartedTasks::NotStarted(const GoalID& id) {
  std::lock_guard lock(mu_);
  EraseLocked(id);
}

void StartedTasks::Ended(const GoalID& id) {
  std::lock_guard lock(mu_);
  EraseLocked(id);
}

// Returns true and forgets the goal when it needs no more tracking: absent, accepted, or
// unanswered for at least settle. With unanswered_since at t and settle 2 s, a call at t+1 s
// returns false and keeps the goal; one at t+3 s erases it and returns true.
bool StartedTasks::Unknown(const GoalID& id, core::Clock::duration settle) {
  std::lock_guard lock(mu_);
  const Task* t = FindLocked(id);
  if (t == nullptr) return true;
  const bool acknowledged = t->stage == Stage::kAccepted;
  const bool settled = t->stage == Stage::kUnanswered && core::Clock::now() - t->unanswered_since >= settle;
  if (!acknowledged && !settled) return false;
  EraseLocked(id);
  return true;
}

void StartedTasks::Canceling(const std::vector<action_msgs_msg::GoalInfo>& goals) {
  std::lock_guard lock(mu_);
  for (const action_msgs_msg::GoalInfo& g : goals) {
    // Untracked goals are skipped; the flag is only ever set here, never cleared.
    if (Task* t = FindLocked(g.GoalId.Uuid)) t->canceling = true;
  }
}

void StartedTasks::OnStatus(const action_msgs_msg::GoalStatusArray& status) {
  std::lock_guard lock(mu_);
  // Only the entries an array lists tell something; one it leaves out may run all the same.
  for (const action_msgs_msg::GoalStatus& s : status.StatusList) {
    Task* t = FindLocked(s.GoalInfo.GoalId.Uuid);
    if (t == nullptr) continue;
    const auto state = static_cast<GoalState>(s.Status);
    // A finished goal is dropped at once, whatever stage it had.
    if (IsTerminal(state)) {
      EraseLocked(t->id);
      continue;
    }
    // Any non-terminal listing counts as acceptance, even over Sending or Unanswered, and wakes
    // waiters in AwaitSent.
    t->stage = Stage::kAccepted;  // listed, so the arm has it
    sent_.notify_all();
    if (state == GoalState::kCanceling) t->canceling = true;
  }
}

std::vector<GoalID> StartedTasks::Open() const {
  std::lock_guard lock(mu_);
  std::vector<GoalID> out;
  for (const Task& t : tasks_) {
    // Goals past Sending, that is Accepted or Unanswered.
    if (t.stage != Stage::kSending) out.push_back(t.id);
  }
  return out;
}

std::vector<GoalID> StartedTasks::OnTheirWay() const {
  std::lock_guard lock(mu_);
  std::vector<GoalID> out;
  for (const Task& t : tasks_) {
    if (t.stage == Stage::kSending) out.push_back(t.id);
  }
  return out;
}

void StartedTasks::AwaitSent(const core::ContextPtr& ctx, const std::vector<GoalID>& ids) {
  // The wake takes mu_ before notifying, so it cannot slip in between the predicate check and the
  // wait; the registration lasts until return.
  core::Registration wake = ctx->OnDone([this] {
    std::lock_guard lock(mu_);
    sent_.notify_all();
  });
  std::unique_lock lock(mu_);
  sent_.wait(lock, [&] {
    // Ends when the context is done or none of ids is still Sending; an id no longer tracked
    // counts as sent, and an empty list returns at once.
    return ctx->Done() || std::ranges::none_of(ids, [&](const GoalID& id) {
             const Task* t = FindLocked(id);
             return t != nullptr && t->stage == Stage::kSending;
           });
  });
}

std::vector<GoalID> StartedTasks::Uncancelled(const std::vector<GoalID>& ids) const {
  std::lock_guard lock(mu_);
  std::vector<GoalID> out;
  for (const GoalID& id : ids) {
    const Task* t = FindLocked(id);
    // Ids no longer tracked are left out.
    if (t != nullptr && !t->canceling) out.push_back(id);
  }
  return out;
}

std::size_t StartedTasks::size() const {
  std::lock_guard lock(mu_);
  return tasks_.size();
}

StartedTasks::Task* StartedTasks::FindLocked(const GoalID& id) {
  auto it = std::ranges::find_if(tasks_, [&](const Task& t) { return t.id == id; });
  return it == tasks_.end() ? nullptr : &*it;
}

const StartedTasks::Task* StartedTasks::FindLocked(const GoalID& id) const {
  auto it = std::ranges::find_if(tasks_, [&](const Task& t) { return t.id == id; });
  return it == tasks_.end() ? nullptr : &*it;
}

void StartedTasks::RecordLocked(const GoalID& id, Stage stage) {
  sent_.notify_all();
  const core::Clock::time_point now = core::Clock::now();
  if (Task* t = FindLocked(id)) {
    // What the status topic told meanwhile stands: an answer lost does not unsay an acceptance.
    if (t->stage == Stage::kSending || stage == Stage::kAccepted) {
      t->stage = stage;
      t->unanswered_since = now;
    }
    return;
  }
  // New entries are appended, so list order is age order, with canceling false and the current
  // time.
  tasks_.push_back(Task{id, stage, false, now});
  BoundLocked();
}

void StartedTasks::EraseLocked(const GoalID& id) {
  std::erase_if(tasks_, [&](const Task& t) { return t.id == id; });
  sent_.notify_all();
}

void StartedTasks::BoundLocked() {
  while (tasks_.size() > limit_) {
    // The least likely to be still running goes first (the order in the header), the oldest of its
    // kind.
    auto rank = [](const Task& t) {
      if (t.canceling) return 0;
      switch (t.stage) {
        case Stage::kUnanswered:
          return 1;
        case Stage::kAccepted:
          return 2;
        case Stage::kSending:
          break;
      }
      return 3;
    };
    // Ranks run canceling 0, unanswered 1, accepted 2, sending 3, and min_element takes the first
    // of the lowest, which is the oldest: from [Accepted A, Unanswered B, Sending C] B goes.
    auto dropped = std::ranges::min_element(tasks_, {}, rank);  // the first of the lowest rank
    tasks_.erase(dropped);
  }
}

}  // namespace ros
