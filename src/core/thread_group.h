#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "core/status.h"

namespace core {

// Threads that start and end on their own and are joined by their owner: the
// group joins finished threads as new ones start, and its destructor waits for
// every thread still running. The threads must end by themselves (for example
// because the contexts they wait on were cancelled); the group never stops them.
class ThreadGroup {
 public:
  ThreadGroup() : state_(std::make_shared<State>()) {}
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() { Wait(); }

  // Runs `fn` on a new thread of the group. Safe from any thread, including
  // the group's own. When no thread can be started (the process's or the
  // system's task limit), fails with RESOURCE_EXHAUSTED and leaves the group
  // as it was; `fn` is dropped without running.
  Status Go(std::function<void()> fn);

  // Waits until every thread of the group has ended, including threads that
  // they start meanwhile. Called on a thread of the group (its owner destroyed
  // from inside), that thread is detached instead of awaited.
  void Wait();

  // Threads started and not yet ended.
  std::size_t running() const;

 private:
  struct Entry {
    std::thread thread;
    bool done = false;
  };
  // Shared with the threads, so that a detached thread never touches a
  // destroyed group.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::list<std::shared_ptr<Entry>> entries;
  };

  std::shared_ptr<State> state_;
};

}  // namespace core
