/*
 * Maps each Level to its line name and its journal priority. Both switches handle every enumerator
 * and have a fallback for values outside them.
 */
#include "log/level.h"

namespace logging {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kPanic:
      return "PANIC";
    case Level::kFatal:
      return "FATAL";
    case Level::kError:
      return "ERROR";
    case Level::kWarning:
      return "WARN";
    case Level::kInfo:
      return "INFO";
    case Level::kDebug:
      return "DEBUG";
    case Level::kTrace:
      return "TRACE";
  }
  // Reached only for a value outside the enumerators, such as static_cast<Level>(9).
  return "UNKNOWN";
}

int JournalPriority(Level level) {
  switch (level) {
    case Level::kPanic:
      return 0;
    case Level::kFatal:
      return 2;
    case Level::kError:
      return 3;
    case Level::kWarning:
      return 4;
    case Level::kInfo:
      return 6;
    case Level::kDebug:
      return 7;
    case Level::kTrace:
      return 0;
  }
  return 0;
}

}  // namespace logging
