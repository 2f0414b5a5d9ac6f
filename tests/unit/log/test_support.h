#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

// 2024-05-06 07:08:09 UTC, which is 10:08:09 in the zone kZone.
inline const std::chrono::system_clock::time_point kT0{std::chrono::seconds(1714979289)};
inline constexpr const char* kZone = "XST-3";

// Local time of the test process: a fixed zone east of UTC, so that local and UTC differ.
inline void UseTestZone() {
  setenv("TZ", kZone, 1);
  tzset();
}

// Pattern that matches `text` exactly, for death-test expectations.
inline std::string Exactly(std::string_view text) {
  std::string pattern = "^";
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}
