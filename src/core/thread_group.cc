#include "core/thread_group.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace core {

Status ThreadGroup::Go(std::function<void()> fn) {
  std::vector<std::thread> finished;
  Status started;
  {
    std::lock_guard lock(state_->mu);
    auto& entries = state_->entries;
    for (auto it = entries.begin(); it != entries.end();) {
      if ((*it)->done) {
        finished.push_back(std::move((*it)->thread));
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
    auto entry = std::make_shared<Entry>();
    entries.push_back(entry);
    // The lock is held until the thread object is stored, so the new thread
    // cannot be reaped before its entry holds it.
    try {
      entry->thread = std::thread([state = state_, entry, fn = std::move(fn)]() mutable {
        fn();
        fn = nullptr;  // what the function captured goes before the thread counts as ended
        std::lock_guard done_lock(state->mu);
        entry->done = true;
        state->cv.notify_all();
      });
    } catch (const std::system_error& e) {
      // An entry without a thread would keep Wait waiting for good.
      entries.pop_back();
      started = Error::Status(Code::kResourceExhausted, std::string("cannot start a thread: ") + e.what());
    }
  }
  // Finished threads only have their last instructions left; joining is short.
  for (auto& t : finished) t.join();
  return started;
}

void ThreadGroup::Wait() {
  std::unique_lock lock(state_->mu);
  auto& entries = state_->entries;
  for (;;) {
    std::vector<std::thread> finished;
    for (auto it = entries.begin(); it != entries.end();) {
      if ((*it)->done) {
        finished.push_back(std::move((*it)->thread));
        it = entries.erase(it);
      } else if ((*it)->thread.get_id() == std::this_thread::get_id()) {
        (*it)->thread.detach();
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
    if (!finished.empty()) {
      lock.unlock();
      for (auto& t : finished) t.join();
      lock.lock();
      continue;
    }
    if (entries.empty()) return;
    state_->cv.wait(lock);
  }
}

std::size_t ThreadGroup::running() const {
  std::lock_guard lock(state_->mu);
  std::size_t n = 0;
  for (const auto& e : state_->entries) n += e->done ? 0 : 1;
  return n;
}

}  // namespace core
