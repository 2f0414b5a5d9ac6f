/*
 * Lists the pacing intervals of a server configuration that are zero or negative, each with a
 * message text that names it.
 */
#include "conf/intervals.h"

namespace conf {

std::string NonPositiveInterval::Text() const {
  return std::string(key) + " is " + std::to_string(value) + ", not a positive number of " +
         std::string(unit);
}

std::vector<NonPositiveInterval> NonPositiveIntervals(const ServerConfig& config) {
  const NonPositiveInterval intervals[] = {
      {"SendStateDataInterval", config.SendStateDataInterval, "milliseconds"},
      {"SessionHeartbeatInterval", config.SessionHeartbeatInterval, "seconds"},
      {"SendMainArmJointInterval", config.SendMainArmJointInterval, "milliseconds"},
  };
  std::vector<NonPositiveInterval> bad;
  for (const NonPositiveInterval& interval : intervals) {
    // A missing key reads as 0 and is listed here, as is any negative value; a value of 1 passes.
    if (interval.value <= 0) bad.push_back(interval);
  }
  return bad;
}

}  // namespace conf
