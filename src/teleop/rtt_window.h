#pragma once

#include <array>
#include <cstdint>

namespace teleop {

// The last `Size` round-trip times of one stream in milliseconds, with a running sum, so that the
// average costs constant time. Used by one thread.
class RttWindow {
 public:
  static constexpr int Size = 10;

  // Enters `rtt`, replacing the oldest entry once the window is full.
  void Add(std::int64_t rtt);
  // Sum / count truncated toward zero; 0 while empty.
  std::int64_t Average() const { return count_ == 0 ? 0 : sum_ / count_; }

  std::int64_t sum() const { return sum_; }
  int count() const { return count_; }
  int index() const { return index_; }
  const std::array<std::int64_t, Size>& window() const { return window_; }

 private:
  std::array<std::int64_t, Size> window_{};
  std::int64_t sum_ = 0;
  int index_ = 0;
  int count_ = 0;
};

}  // namespace teleop
