#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace benchsupport {

// Times `n` runs each of `a` and `b` in microseconds, after 20 unmeasured ones of each, alternating
// in batches of 25 so that a change of the machine's load weighs on both alike; false from either
// aborts.
inline bool MeasurePair(int n, const std::function<bool()>& a, const std::function<bool()>& b,
                        std::vector<double>& a_us, std::vector<double>& b_us) {
  for (int i = 0; i < 20; ++i) {
    if (!a() || !b()) return false;
  }
  constexpr int kBatch = 25;
  for (int done = 0; done < n;) {
    const int batch = std::min(kBatch, n - done);
    for (auto [once, out] : {std::pair{&a, &a_us}, std::pair{&b, &b_us}}) {
      for (int i = 0; i < batch; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!(*once)()) return false;
        out->push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      }
    }
    done += batch;
  }
  return true;
}

}  // namespace benchsupport
