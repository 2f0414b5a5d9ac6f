/*
 * Keeps a one-shot flag under a mutex, and a condition variable wakes waiters on Notify or, in the
 * context variant, when the context ends.
 */
#include "core/event.h"

namespace core {

void Event::Notify() {
  std::lock_guard lock(mu_);
  set_ = true;
  cv_.notify_all();
}

bool Event::IsSet() const {
  std::lock_guard lock(mu_);
  return set_;
}

void Event::Wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return set_; });
}

bool Event::WaitFor(Clock::duration timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return set_; });
}

Status Event::Wait(const ContextPtr& ctx) const {
  Registration reg = ctx->OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return set_ || ctx->Done(); });
  // A set event wins even when the context has also ended.
  if (set_) return {};
  return *ctx->Err();
}

}  // namespace core
