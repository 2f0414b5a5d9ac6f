#include "ros_fixture.h"

#include <iostream>
#include <mutex>
#include <thread>

#include "log/log.h"

namespace ros_test {

namespace {

std::mutex log_mu;
std::vector<std::string>& Lines() {
  static auto* lines = new std::vector<std::string>();
  return *lines;
}

// Installed before main: the process logger exists only once the first record is written.
const bool log_configured = [] {
  logging::Options options;
  options.write = [](std::string_view line) {
    std::cerr << line;
    std::lock_guard lock(log_mu);
    Lines().emplace_back(line);
    return std::error_code();
  };
  return logging::Configure(std::move(options));
}();

}  // namespace

std::vector<std::string> LogLines() {
  std::lock_guard lock(log_mu);
  return Lines();
}

void ClearLog() {
  std::lock_guard lock(log_mu);
  Lines().clear();
}

bool LogContains(const std::string& text) {
  for (const auto& line : LogLines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

core::ContextPtr Timeout(std::chrono::milliseconds timeout) {
  auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), timeout);
  // The context ends at its deadline on its own; cancel would only end it earlier.
  (void)cancel;
  return ctx;
}

}  // namespace ros_test
