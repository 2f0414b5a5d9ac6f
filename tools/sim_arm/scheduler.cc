/*
 * Keeps pending functions in a multimap ordered by due time: After fills it under mu_, and Run, on
 * the one thread the constructor starts, calls each once it is due, earliest first, with the lock
 * released.
 */
#include "scheduler.h"

namespace sim_arm {

Scheduler::Scheduler() : thread_([this](std::stop_token stop) { Run(stop); }) {}

Scheduler::~Scheduler() { thread_.Stop(); }

void Scheduler::After(std::chrono::steady_clock::duration delay, std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    due_.emplace(std::chrono::steady_clock::now() + delay, std::move(fn));
  }
  cv_.notify_all();
}

void Scheduler::Run(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (due_.empty()) {
      cv_.wait(lock, stop, [&] { return !due_.empty(); });
      continue;
    }
    const auto next = due_.begin()->first;
    if (std::chrono::steady_clock::now() < next) {
      // Wakes before next only when an entry due sooner has been added; the loop then starts over
      // from the top.
      cv_.wait_until(lock, stop, next, [&] { return due_.begin()->first < next; });
      continue;
    }
    auto fn = std::move(due_.begin()->second);
    due_.erase(due_.begin());
    lock.unlock();
    fn();
    lock.lock();
  }
}

}  // namespace sim_arm
