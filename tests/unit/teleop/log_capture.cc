/*
 * Routes every record of the process logger into an in-memory list so tests can count records and
 * wait for them. A static initialiser configures the logger once, with Capture as its writer and
 * debug as its level. Capture splits each line into level and message and appends the pair under
 * mu, waking every waiter. The Logs methods read the list under the same mutex. The wait methods
 * rescan the whole list on each wake, so records written before the call count as well; Clear
 * limits the results to later records.
 */
#include "log_capture.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "log/log.h"

namespace teleop_test {

namespace {

std::mutex mu;
std::condition_variable cv;
std::vector<LogLine> lines;  // guarded by mu

// "<date> <time> <n> [LEVEL] <message> <file>:<line>\n"
std::error_code Capture(std::string_view line) {
  // For "d t 5 [WARN] delay is 125 x.cc:42\n" the level is "WARN", rest is "delay is 125 x.cc:42",
  // and cutting at the last space leaves the message "delay is 125".
  const std::size_t open = line.find(" [");
  const std::size_t close = line.find("] ", open);
  // A line without the bracketed level is dropped, yet still reported to the logger as written.
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  LogLine parsed;
  parsed.level = std::string(line.substr(open + 2, close - open - 2));
  std::string_view rest = line.substr(close + 2);
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  const std::size_t site = rest.rfind(' ');
  // A rest containing no space is kept whole as the message.
  parsed.message = std::string(site == std::string_view::npos ? rest : rest.substr(0, site));
  std::lock_guard lock(mu);
  lines.push_back(std::move(parsed));
  cv.notify_all();
  return {};
}

const bool configured = [] {
  logging::Options options;
  options.write = Capture;
  options.cgroup_path = "/dev/null";
  logging::Configure(std::move(options));
  log::SetLevel(logging::Level::kDebug);
  return true;
}();

}  // namespace

void Logs::Clear() {
  std::lock_guard lock(mu);
  lines.clear();
}

std::vector<LogLine> Logs::Lines() {
  std::lock_guard lock(mu);
  return lines;
}

std::vector<std::string> Logs::LevelLines() {
  std::vector<std::string> out;
  // Lines returns a copy, so the formatting runs outside the lock.
  for (const LogLine& l : Lines()) out.push_back(l.level + " " + l.message);
  return out;
}

int Logs::Count(std::string_view level, std::string_view message) {
  std::lock_guard lock(mu);
  int n = 0;
  for (const LogLine& l : lines) n += (l.level == level && l.message == message) ? 1 : 0;
  return n;
}

int Logs::CountContaining(std::string_view part) {
  std::lock_guard lock(mu);
  int n = 0;
  for (const LogLine& l : lines) n += l.message.find(part) != std::string::npos ? 1 : 0;
  return n;
}

bool Logs::WaitForContaining(std::string_view part, std::chrono::seconds limit) {
  (void)configured;
  std::unique_lock lock(mu);
  return cv.wait_for(lock, limit, [&] {
    for (const LogLine& l : lines) {
      if (l.message.find(part) != std::string::npos) return true;
    }
    return false;
  });
}

bool Logs::WaitFor(std::string_view level, std::string_view message, int n, std::chrono::seconds limit) {
  (void)configured;
  std::unique_lock lock(mu);
  // The predicate runs on each wake and once before the first wait. The result is false only if
  // fewer than n matches exist when the limit runs out.
  return cv.wait_for(lock, limit, [&] {
    int found = 0;
    for (const LogLine& l : lines) found += (l.level == level && l.message == message) ? 1 : 0;
    return found >= n;
  });
}

}  // namespace teleop_test
