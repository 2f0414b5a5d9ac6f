#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conf/config.h"

namespace conf {

// A pacing interval of a teleoperation stream whose configured value is not positive. Such a value
// loads like any other (a missing key is 0), but no period can be made of it: every stream would
// push, beat or publish as fast as it can.
struct NonPositiveInterval {
  std::string_view key;  // the run file's key, e.g. "SendStateDataInterval"
  std::int64_t value;
  std::string_view unit;  // "milliseconds" or "seconds"

  // "SendStateDataInterval is 0, not a positive number of milliseconds"
  std::string Text() const;
};

// The intervals every teleoperation stream runs on (state pushes, session heart beats, re-publication
// of the master-arm joints) that are zero or negative, in the order of the run file's model.
std::vector<NonPositiveInterval> NonPositiveIntervals(const ServerConfig& config);

}  // namespace conf
