#include "log/log.h"

#include <mutex>
#include <optional>

namespace logging {

namespace {

std::mutex configure_mutex;
std::optional<Options> configured;  // Guarded by configure_mutex.
bool created = false;               // Guarded by configure_mutex.

Options TakeOptions() {
  std::lock_guard lock(configure_mutex);
  created = true;
  return configured ? std::move(*configured) : Options{};
}

}  // namespace

bool Configure(Options options) {
  std::lock_guard lock(configure_mutex);
  if (created) return false;
  configured = std::move(options);
  return true;
}

Logger& ProcessLogger() {
  // Never destroyed: threads may still log while static destructors run.
  static Logger* const logger = new Logger(TakeOptions());
  return *logger;
}

}  // namespace logging
