#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/context.h"

namespace teleop {

using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

// The waits of one thread on a clock.
class Timer {
 public:
  virtual ~Timer() = default;
  // Waits until the clock's monotonic time reaches `until`. False when `ctx` ended first.
  virtual bool WaitUntil(const core::ContextPtr& ctx, MonoTime until) = 0;
};

// Time for the stream: wall-clock time for time stamps and ages, monotonic time for periods.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime Now() const = 0;
  virtual MonoTime Monotonic() const = 0;
  // A timer for one waiting thread; it lives as long as the periodic activity it paces.
  virtual std::unique_ptr<Timer> NewTimer() = 0;
};

// The system's clocks.
std::shared_ptr<Clock> SystemClock();

// A configured period of `count` units, kept within [1 ms, 10^9 s] so that no time computation on it
// can overflow. A stream is never admitted with a zero or negative interval (RefuseUnpacedStream):
// the lower bound only keeps a timer from spinning should one get here all the same.
std::chrono::nanoseconds PeriodOf(std::int64_t count, std::chrono::nanoseconds unit);

// Ticks every `period` from its creation. A tick missed because the receiver was busy is delivered
// at once, further missed ticks are dropped, and the following tick keeps the original rhythm.
class Ticker {
 public:
  // `period` is bounded as PeriodOf bounds it.
  Ticker(Clock& clock, std::chrono::nanoseconds period);
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  // Waits for the next tick; false when `ctx` ended first.
  bool Next(const core::ContextPtr& ctx);

 private:
  Clock& clock_;
  std::unique_ptr<Timer> timer_;
  std::chrono::nanoseconds period_;
  MonoTime next_;
};

}  // namespace teleop
