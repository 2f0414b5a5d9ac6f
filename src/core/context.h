#pragma once

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/error.h"
#include "core/status.h"

namespace core {

using Clock = std::chrono::steady_clock;

// The error of a cancelled context: status CANCELLED, "context canceled".
const Error& Canceled();
// The error of a context whose deadline passed: DEADLINE_EXCEEDED, "context deadline exceeded".
const Error& DeadlineExceeded();

class Context;
using ContextPtr = std::shared_ptr<const Context>;
// Cancels its context; safe to call any number of times, from any thread.
using CancelFunc = std::function<void()>;

// A callback registered with Context::OnDone. Destroying it unregisters the
// callback; if the callback is running on another thread at that moment, the
// destructor waits for it, so the callback never outlives what it captured.
class [[nodiscard]] Registration {
 public:
  Registration() = default;
  Registration(Registration&& other) noexcept { *this = std::move(other); }
  Registration& operator=(Registration&& other) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { Reset(); }
  void Reset();

 private:
  friend class Context;
  Registration(std::shared_ptr<const Context> ctx, std::uint64_t id) : ctx_(std::move(ctx)), id_(id) {}
  std::shared_ptr<const Context> ctx_;
  std::uint64_t id_ = 0;
};

// A call context: cancellation with a reason, an optional deadline, a parent
// whose end ends every child, and values (such as request metadata). All
// operations are safe from any thread.
class Context : public std::enable_shared_from_this<Context> {
 public:
  // The root: never ends, has no deadline and no values.
  static ContextPtr Background();
  static std::pair<ContextPtr, CancelFunc> WithCancel(const ContextPtr& parent);
  // Ends with DeadlineExceeded() at `deadline` (at once if it has passed), or
  // earlier with the parent or by its cancel function. A parent's earlier
  // deadline stays in force.
  static std::pair<ContextPtr, CancelFunc> WithDeadline(const ContextPtr& parent, Clock::time_point deadline);
  static std::pair<ContextPtr, CancelFunc> WithTimeout(const ContextPtr& parent, Clock::duration timeout);
  // A child carrying `value` under `key`; it ends exactly when its parent ends.
  static ContextPtr WithValue(const ContextPtr& parent, std::string key, std::any value);

  bool Done() const;
  // Why the context ended; empty while it runs. A child ended by its parent
  // reports the parent's reason.
  std::optional<Error> Err() const;
  // OK while running, else the error of Err().
  Status status() const;
  std::optional<Clock::time_point> Deadline() const;
  // The nearest value stored under `key`, or nullptr.
  const std::any* Value(std::string_view key) const;
  template <typename T>
  const T* ValueAs(std::string_view key) const {
    const std::any* v = Value(key);
    return v == nullptr ? nullptr : std::any_cast<T>(v);
  }

  void Wait() const;
  // True when the context ended within the time.
  bool WaitFor(Clock::duration timeout) const;
  bool WaitUntil(Clock::time_point until) const;

  // Runs `fn` once when the context ends: on the thread that ends it, or at
  // once on this thread if it has ended already. `fn` must not block.
  Registration OnDone(std::function<void()> fn) const;

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  struct Private;  // construction is through the factories only

 private:
  friend class Registration;
  friend struct Private;
  Context() = default;

  void Cancel(const Error& reason) const;
  void Unregister(std::uint64_t id) const;
  // The context that owns cancellation state for this one (value contexts share their parent's).
  const Context* Owner() const;

  ContextPtr parent_;
  bool cancellable_ = false;
  std::optional<Clock::time_point> deadline_;
  std::string key_;
  std::any value_;
  bool has_value_ = false;

  // Cancellation state, used on cancellable contexts only.
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::optional<Error> err_;
  struct Callback {
    std::uint64_t id;
    std::function<void()> fn;
  };
  mutable std::list<Callback> callbacks_;
  mutable std::uint64_t next_id_ = 1;
  mutable std::uint64_t running_id_ = 0;
  mutable std::thread::id running_thread_;
  mutable Registration parent_registration_;
  mutable std::uint64_t timer_id_ = 0;
};

}  // namespace core
