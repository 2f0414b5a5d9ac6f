#pragma once

#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace core {

// An owned thread: destroying it asks the thread to stop (through its
// std::stop_token) and joins it, so no thread outlives its owner. Not
// copyable; movable only into an empty Thread.
class Thread {
 public:
  Thread() = default;
  // `fn` takes a std::stop_token, or nothing.
  template <typename F>
  explicit Thread(F&& fn) : t_(std::forward<F>(fn)) {}
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&& other) noexcept {
    Stop();
    t_ = std::move(other.t_);
    return *this;
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { Stop(); }

  void RequestStop() { t_.request_stop(); }
  // Asks the thread to stop and waits for it. A thread that stops itself
  // (its owner destroyed from its own code) is detached instead of joined.
  void Stop() {
    if (!t_.joinable()) return;
    t_.request_stop();
    if (t_.get_id() == std::this_thread::get_id()) {
      t_.detach();
    } else {
      t_.join();
    }
  }
  bool running() const { return t_.joinable(); }

 private:
  std::jthread t_;
};

}  // namespace core
