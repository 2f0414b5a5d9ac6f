/*
 * Gives the real clocks, bounds configured periods and paces periodic work: a Ticker takes one
 * timer from its clock, waits through it on each Next(), then steps its deadline on by whole
 * periods.
 */
#include "teleop/clock.h"

#include <algorithm>

namespace teleop {

// Wide enough for any product or difference of two 64-bit values.
__extension__ using Int128 = __int128;

namespace {

class SystemTimer final : public Timer {
 public:
  bool WaitUntil(const core::ContextPtr& ctx, MonoTime until) override {
    // False whenever the context has ended by the time the wait returns, even if `until` was
    // reached.
    return !ctx->WaitUntil(until) && !ctx->Done();
  }
};

class SystemClockImpl final : public Clock {
 public:
  WallTime Now() const override { return std::chrono::system_clock::now(); }
  MonoTime Monotonic() const override { return std::chrono::steady_clock::now(); }
  std::unique_ptr<Timer> NewTimer() override { return std::make_unique<SystemTimer>(); }
};

}  // namespace

std::shared_ptr<Clock> SystemClock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClockImpl>();
  return clock;
}

std::chrono::nanoseconds PeriodOf(std::int64_t count, std::chrono::nanoseconds unit) {
  constexpr Int128 kMin = 1'000'000;                              // 1 ms
  constexpr Int128 kMax = Int128{1'000'000'000} * 1'000'000'000;  // 10^9 s
  const Int128 ns = Int128{count} * unit.count();
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::clamp(ns, kMin, kMax)));
}

Ticker::Ticker(Clock& clock, std::chrono::nanoseconds period)
    : clock_(clock),
      timer_(clock.NewTimer()),
      period_(PeriodOf(period.count(), std::chrono::nanoseconds(1))),
      next_(clock.Monotonic() + period_) {}

bool Ticker::Next(const core::ContextPtr& ctx) {
  if (!timer_->WaitUntil(ctx, next_)) return false;
  next_ += period_;
  const MonoTime now = clock_.Monotonic();
  // Skips every tick already past: with a 10 ms period, a tick at 110 taken at 135 moves next_
  // from 120 by (15/10+1) times 10 to 140.
  if (next_ <= now) next_ += ((now - next_) / period_ + 1) * period_;
  return true;
}

}  // namespace teleop
