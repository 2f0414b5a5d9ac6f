#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "log/level.h"

namespace logging {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Where a record was written: the calling source file as the compiler names it, and the line.
struct CallSite {
  std::string_view file;
  std::uint32_t line = 0;
};

// `t` in local time, layout "2006-01-02 15:04:05.999999999": the fraction of the second has its
// trailing zeros removed, and no decimal point at all when it is zero.
std::string FormatTime(std::chrono::system_clock::time_point t);

// Formats records as lines of standard-error output:
//   "<time> <number> [<LEVEL>] <message> <file>:<line>\n", or without " <file>:<line>" when the record
// has no call site. Numbers count from 1 and are taken when a line is formatted, so the caller
// formats and writes under one lock to keep numbers and output order the same.
class CustomFormatter {
 public:
  explicit CustomFormatter(Clock now) : now_(std::move(now)) {}

  std::string Format(Level level, std::string_view message, const std::optional<CallSite>& where);

 private:
  Clock now_;
  std::atomic<std::int32_t> counter_{0};
};

}  // namespace logging
