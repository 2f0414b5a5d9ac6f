/*
 * Builds standard-error log lines. FormatTime renders local time with a trimmed fraction of the
 * second. CustomFormatter::Format takes the next line number, then adds the level, the message and
 * the call site when there is one.
 */
#include "log/line.h"

#include <time.h>

#include <cstdio>

#include "log/value.h"

namespace logging {

std::string FormatTime(std::chrono::system_clock::time_point t) {
  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  // Flooring to whole seconds keeps the nanoseconds in [0, 1e9), even for times before the epoch.
  const auto nanos = duration_cast<nanoseconds>(t - seconds).count();
  const time_t whole = static_cast<time_t>(seconds.time_since_epoch().count());
  struct tm local {};
  localtime_r(&whole, &local);

  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    std::string_view fraction(buf);
    // 120000000 ns is printed as ".120000000" and cut after its last nonzero digit, giving ".12".
    out += fraction.substr(0, fraction.find_last_not_of('0') + 1);
  }
  return out;
}

std::string CustomFormatter::Format(Level level, std::string_view message,
                                    const std::optional<CallSite>& where) {
  // Unsigned arithmetic: the counter wraps like the 32-bit counter it is instead of overflowing.
  const auto number =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(counter_.fetch_add(1)) + std::uint32_t{1});
  std::string line = FormatTime(now_());
  line += ' ';
  internal::AppendSigned(line, number);
  line += " [";
  line += LevelName(level);
  line += "] ";
  line += message;
  if (where) {
    line += ' ';
    line += where->file;
    line += ':';
    internal::AppendUnsigned(line, where->line);
  }
  line += '\n';
  return line;
}

}  // namespace logging
