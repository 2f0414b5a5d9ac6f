#include "rosbridge/started_tasks.h"

#include <algorithm>

namespace ros {

void StartedTasks::Started(const GoalID& id) {
  std::lock_guard lock(mu_);
  if (FindLocked(id) != nullptr) return;
  tasks_.push_back(Task{id});
  while (tasks_.size() > limit_) tasks_.pop_front();
}

void StartedTasks::Ended(const GoalID& id) {
  std::lock_guard lock(mu_);
  std::erase_if(tasks_, [&](const Task& t) { return t.id == id; });
}

void StartedTasks::Canceling(const std::vector<action_msgs_msg::GoalInfo>& goals) {
  std::lock_guard lock(mu_);
  for (Task& t : tasks_) {
    if (std::ranges::any_of(goals, [&](const action_msgs_msg::GoalInfo& g) { return g.GoalId.Uuid == t.id; })) {
      t.canceling = true;
    }
  }
}

void StartedTasks::OnStatus(const action_msgs_msg::GoalStatusArray& status) {
  std::lock_guard lock(mu_);
  std::erase_if(tasks_, [&](Task& t) {
    const auto listed = std::ranges::find_if(
        status.StatusList, [&](const action_msgs_msg::GoalStatus& s) { return s.GoalInfo.GoalId.Uuid == t.id; });
    // An array older than the goal's acceptance may still come after it; only a goal listed before
    // has gone when an array leaves it out (the server forgot it or started anew).
    if (listed == status.StatusList.end()) return t.listed;
    const auto state = static_cast<GoalState>(listed->Status);
    if (IsTerminal(state)) return true;
    t.listed = true;
    if (state == GoalState::kCanceling) t.canceling = true;
    return false;
  });
}

std::vector<GoalID> StartedTasks::Open() const {
  std::lock_guard lock(mu_);
  std::vector<GoalID> out;
  for (const Task& t : tasks_) out.push_back(t.id);
  return out;
}

std::vector<GoalID> StartedTasks::Uncancelled(const std::vector<GoalID>& ids) const {
  std::lock_guard lock(mu_);
  std::vector<GoalID> out;
  for (const GoalID& id : ids) {
    const Task* t = FindLocked(id);
    if (t != nullptr && !t->canceling) out.push_back(id);
  }
  return out;
}

std::size_t StartedTasks::size() const {
  std::lock_guard lock(mu_);
  return tasks_.size();
}

const StartedTasks::Task* StartedTasks::FindLocked(const GoalID& id) const {
  auto it = std::ranges::find_if(tasks_, [&](const Task& t) { return t.id == id; });
  return it == tasks_.end() ? nullptr : &*it;
}

}  // namespace ros
