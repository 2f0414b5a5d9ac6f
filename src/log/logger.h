#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "log/journal.h"
#include "log/level.h"
#include "log/line.h"

namespace logging {

struct Options {
  // Time of a line; default: the system clock.
  Clock now;
  // Receives each whole line, under the logger's lock: must not block for long and must not log.
  // Default: standard error. Unused in journal mode.
  std::function<std::error_code(std::string_view line)> write;
  // Read to tell whether the process runs as a systemd service.
  std::string cgroup_path = "/proc/self/cgroup";
  // Probed before switching to the journal. Records themselves always go to journal::kSocketPath.
  std::string journal_socket = journal::kSocketPath;
};

// Whether the process runs as a systemd service: the cgroup file exists, is not a directory, and its
// content without surrounding white space ends with ".service".
bool IsService(const std::string& cgroup_path = "/proc/self/cgroup");

// Writes each record as one line on standard error, or sends it to the systemd journal when the
// process runs as a service. Thread-safe: any thread may log; lines come out whole and numbered in
// output order.
class Logger {
 public:
  // Chooses the output. A service whose journal cannot be reached is not left to run without logs:
  // the process ends here with status 2 and "Journal not available but user requests we log to it.
  // Ignoring" on standard error. In journal mode the first record is "Journal logging enabled".
  explicit Logger(Options options = {});
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void SetLevel(Level level) { level_.store(static_cast<int>(level), std::memory_order_relaxed); }
  Level GetLevel() const { return static_cast<Level>(level_.load(std::memory_order_relaxed)); }
  // Panic and fatal records are always emitted.
  bool Enabled(Level level) const {
    return level <= Level::kFatal || static_cast<int>(level) <= level_.load(std::memory_order_relaxed);
  }
  bool journal_mode() const { return journal_; }

  // Emits one record if its level is enabled; `where` is the call site, absent for records of the
  // logger's own. After a panic record the process ends with status 2, after a fatal one with status 1,
  // and no other thread's line follows theirs.
  void Emit(Level level, std::string_view message, const std::optional<CallSite>& where);

 private:
  Options options_;
  std::atomic<int> level_{static_cast<int>(Level::kInfo)};
  bool journal_ = false;
  std::mutex mutex_;  // Orders formatting and writing of lines.
  CustomFormatter formatter_;
};

}  // namespace logging
