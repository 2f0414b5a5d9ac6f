#pragma once

#include <string_view>

namespace logging {

// Most severe first; a record is emitted when its level is at most the logger's level.
enum class Level : int {
  kPanic = 0,
  kFatal = 1,
  kError = 2,
  kWarning = 3,
  kInfo = 4,
  kDebug = 5,
  kTrace = 6,
};

// Name in a log line: "PANIC", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"; "UNKNOWN" otherwise.
std::string_view LevelName(Level level);

// Priority of the level's journal records (syslog numbering). Trace has no priority of its own and
// gets 0, as in the robot's other programs; nothing here writes trace records.
int JournalPriority(Level level);

}  // namespace logging
