/*
 * Converts wall-clock times to protobuf time stamps and measures milliseconds against peer time
 * stamps, doing the arithmetic in 128 bits so that peer values cannot overflow it.
 */
#include "teleop/times.h"

#include <algorithm>
#include <chrono>

namespace teleop {

// Wide enough for any product or difference of two 64-bit values.
__extension__ using Int128 = __int128;

namespace {
constexpr Int128 kBound = Int128{1} << 59;
}

google::protobuf::Timestamp ToTimestamp(WallTime t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t seconds = ns / 1'000'000'000;
  std::int64_t nanos = ns % 1'000'000'000;
  // Truncating division leaves negative nanos before the epoch: -1500000000 ns splits into -1 s
  // and -500000000 ns, then is adjusted to -2 s and 500000000 ns.
  if (nanos < 0) {
    --seconds;
    nanos += 1'000'000'000;
  }
  google::protobuf::Timestamp ts;
  ts.set_seconds(seconds);
  ts.set_nanos(static_cast<std::int32_t>(nanos));
  return ts;
}

std::int64_t MillisBetween(const google::protobuf::Timestamp* since, WallTime now) {
  const Int128 now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  Int128 since_ns = 0;
  // The 128-bit product keeps any peer seconds value from overflowing before the clamp.
  if (since != nullptr) since_ns = Int128{since->seconds()} * 1'000'000'000 + since->nanos();
  const Int128 ms = (now_ns - since_ns) / 1'000'000;  // truncates toward zero
  return static_cast<std::int64_t>(std::clamp(ms, -kBound, kBound));
}

}  // namespace teleop
