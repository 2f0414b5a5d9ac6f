#pragma once

#include <cstdint>

#include "cloud/arm_control.pb.h"
#include "teleop/clock.h"
#include "teleop/rtt_window.h"

namespace teleop {

// What one acknowledgement of a state push tells, all in milliseconds.
struct AckTiming {
  std::int64_t rtt = 0;         // now - the acknowledged push's header time
  std::int64_t average = 0;     // average round trip of the window after entering rtt
  std::int64_t recv_delay = 0;  // now - the acknowledgement's own time
  std::int64_t time_diff = 0;   // recv_delay - average / 2: the clock offset between the two sides
  std::int64_t delay = 0;       // recv_delay - time_diff: the estimated one-way delay
};

// Enters the acknowledgement's round trip into `window` and derives the rest; `now` is read once by
// the caller. Absent time stamps count as the epoch.
AckTiming MeasureAck(RttWindow& window, const arm_control::ArmTele& ack, WallTime now);

// Whole seconds from `last` to `now`, truncated toward zero.
std::int64_t WholeSecondsSince(WallTime last, WallTime now);

}  // namespace teleop
