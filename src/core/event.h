#pragma once

#include <condition_variable>
#include <mutex>

#include "core/context.h"
#include "core/status.h"

namespace core {

// A one-shot signal: once notified it stays set, and every waiter, present
// or future, goes on.
class Event {
 public:
  void Notify();
  bool IsSet() const;
  void Wait() const;
  // True when the event was set within the time.
  bool WaitFor(Clock::duration timeout) const;
  // OK once the event is set; the context's error if the context ends first.
  Status Wait(const ContextPtr& ctx) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace core
