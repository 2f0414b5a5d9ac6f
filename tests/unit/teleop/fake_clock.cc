/*
 * Drives time by hand for tests: wall and monotonic readings both derive from one elapsed duration
 * that moves only through Advance. Each timer adds itself to the clock's set when created, and
 * WaitUntil blocks on the clock's shared condition variable. Every change to time, to the timer
 * set or to a timer's waiting state notifies that variable, so Settle can wake and recheck whether
 * the expected timers all wait again.
 */
#include "fake_clock.h"

namespace teleop_test {

class FakeClock::FakeTimer final : public teleop::Timer {
 public:
  explicit FakeTimer(FakeClock& clock) : clock_(clock) {
    std::lock_guard lock(clock_.mu_);
    clock_.timers_.insert(this);
    clock_.cv_.notify_all();
  }
  ~FakeTimer() override {
    std::lock_guard lock(clock_.mu_);
    clock_.timers_.erase(this);
    clock_.cv_.notify_all();
  }

  bool WaitUntil(const core::ContextPtr& ctx, teleop::MonoTime until) override {
    core::Registration wake = ctx->OnDone([this] {
      std::lock_guard lock(clock_.mu_);
      clock_.cv_.notify_all();
    });
    std::unique_lock lock(clock_.mu_);
    waiting_ = true;
    until_ = until;
    clock_.cv_.notify_all();
    // Woken by Advance or by the OnDone hook; returns false whenever the context has ended, even
    // if the deadline was reached too.
    clock_.cv_.wait(lock, [&] { return MonoLocked() >= until || ctx->Done(); });
    waiting_ = false;
    clock_.cv_.notify_all();
    return !ctx->Done();
  }

  bool waiting_ = false;  // guarded by the clock's mutex
  teleop::MonoTime until_{};

 private:
  teleop::MonoTime MonoLocked() const { return teleop::MonoTime(clock_.elapsed_); }
  FakeClock& clock_;
};

teleop::WallTime FakeClock::Now() const {
  std::lock_guard lock(mu_);
  return teleop::WallTime(kStart) + std::chrono::duration_cast<teleop::WallTime::duration>(elapsed_);
}

teleop::MonoTime FakeClock::Monotonic() const {
  std::lock_guard lock(mu_);
  return teleop::MonoTime(elapsed_);
}

std::unique_ptr<teleop::Timer> FakeClock::NewTimer() { return std::make_unique<FakeTimer>(*this); }

void FakeClock::Advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  elapsed_ += d;
  cv_.notify_all();
}

bool FakeClock::SettledLocked(std::size_t timers) const {
  if (timers_.size() != timers) return false;
  for (const FakeTimer* t : timers_) {
    // A timer whose deadline has already passed has yet to wake and run, so it counts as busy: at
    // 5s elapsed, a timer waiting until 5s fails the check.
    if (!t->waiting_ || t->until_ <= teleop::MonoTime(elapsed_)) return false;
  }
  return true;
}

bool FakeClock::Settle(std::size_t timers, std::chrono::seconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return SettledLocked(timers); });
}

}  // namespace teleop_test
