#pragma once

// Runs functions at a later time on one thread of its own: the simulated arm's late answers, which
// must not hold up the thread that serves requests.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "core/thread.h"

namespace sim_arm {

class Scheduler {
 public:
  Scheduler();
  // Stops the thread; functions not yet due are dropped.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void After(std::chrono::steady_clock::duration delay, std::function<void()> fn);

 private:
  void Run(std::stop_token stop);

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
  core::Thread thread_;  // last: it starts once the members above exist
};

}  // namespace sim_arm
