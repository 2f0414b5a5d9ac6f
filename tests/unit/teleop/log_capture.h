#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace teleop_test {

struct LogLine {
  std::string level;  // "INFO", "WARN", "ERROR", "DEBUG"
  std::string message;
};

// Every record of the test process, captured from the process logger (debug level and up).
class Logs {
 public:
  static void Clear();
  static std::vector<LogLine> Lines();
  // The records so far as "LEVEL message".
  static std::vector<std::string> LevelLines();
  // Records with exactly this level and message.
  static int Count(std::string_view level, std::string_view message);
  // Records whose message contains `part`.
  static int CountContaining(std::string_view part);
  // Waits until a record whose message contains `part` exists.
  static bool WaitForContaining(std::string_view part, std::chrono::seconds limit = std::chrono::seconds(20));
  // Waits until at least `n` records of this level and message exist.
  static bool WaitFor(std::string_view level, std::string_view message, int n = 1,
                      std::chrono::seconds limit = std::chrono::seconds(20));
};

}  // namespace teleop_test
