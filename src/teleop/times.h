#pragma once

#include <google/protobuf/timestamp.pb.h>

#include <cstdint>

#include "teleop/clock.h"

namespace teleop {

// The wire form of a wall-clock time.
google::protobuf::Timestamp ToTimestamp(WallTime t);

// Whole milliseconds from `since` to `now`, truncated toward zero; an absent time stamp counts as the
// epoch. Time stamps come from the peer, so the result is bounded to +/-2^59 ms (some 18 million
// years): the round-trip sums stay far from overflow whatever the peer sends.
std::int64_t MillisBetween(const google::protobuf::Timestamp* since, WallTime now);

}  // namespace teleop
