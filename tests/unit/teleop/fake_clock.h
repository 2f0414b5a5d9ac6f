#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>

#include "teleop/clock.h"

namespace teleop_test {

// A clock that moves only when told. It knows every live timer and whether it waits, so a test can
// advance time and then wait until every periodic worker has done its work and waits again.
class FakeClock final : public teleop::Clock {
 public:
  // 2024-05-06 07:08:09 UTC.
  static constexpr std::chrono::seconds kStart{1714979289};

  teleop::WallTime Now() const override;
  teleop::MonoTime Monotonic() const override;
  std::unique_ptr<teleop::Timer> NewTimer() override;

  void Advance(std::chrono::nanoseconds d);
  // Waits until `timers` timers exist and each of them waits for a time after now.
  [[nodiscard]] bool Settle(std::size_t timers, std::chrono::seconds limit = std::chrono::seconds(20));

 private:
  class FakeTimer;
  bool SettledLocked(std::size_t timers) const;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::chrono::nanoseconds elapsed_{0};
  std::set<const FakeTimer*> timers_;
};

}  // namespace teleop_test
