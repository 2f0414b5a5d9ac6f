/*
 * Turns one acknowledgement into round-trip and delay figures, using the caller's moving window of
 * round trips.
 */
#include "teleop/ack_timing.h"

#include <chrono>

#include "teleop/times.h"

namespace teleop {

using arm_control::ArmTele;

AckTiming MeasureAck(RttWindow& window, const ArmTele& ack, WallTime now) {
  AckTiming t;
  const auto& header = ack.req_header();
  t.rtt = MillisBetween(header.has_timestamp() ? &header.timestamp() : nullptr, now);
  window.Add(t.rtt);
  t.average = window.Average();
  t.recv_delay = MillisBetween(ack.ack().has_timestamp() ? &ack.ack().timestamp() : nullptr, now);
  t.time_diff = t.recv_delay - t.average / 2;
  // For example, an average of 60 and a recv_delay of 100 give a time_diff of 70 and a delay of
  // 30, so delay always equals half the window average.
  t.delay = t.recv_delay - t.time_diff;
  return t;
}

std::int64_t WholeSecondsSince(WallTime last, WallTime now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - last).count();
}

}  // namespace teleop
