/*
 * Routes rpc-layer log records to an installed sink or, without one, to the process logger. The
 * sink lives in a shared_ptr guarded by a mutex. Log copies the pointer under the lock and calls
 * the sink outside it, so a sink replaced meanwhile still finishes its record.
 */
#include "rpc/log.h"

#include "log/log.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <memory>
#include <mutex>

namespace rpc {

namespace {

std::mutex& SinkMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<const LogSink>& SinkSlot() {
  static auto* slot = new std::shared_ptr<const LogSink>();  // never destroyed: records may come late
  return *slot;
}

logging::Level ToLevel(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return logging::Level::kDebug;
    case LogLevel::kInfo:
      return logging::Level::kInfo;
    case LogLevel::kWarning:
      return logging::Level::kWarning;
    case LogLevel::kError:
      return logging::Level::kError;
    case LogLevel::kPanic:
      return logging::Level::kPanic;
  }
  return logging::Level::kInfo;
}

}  // namespace

void SetLogSink(LogSink sink) {
  // An empty function is stored as null, so Log falls back to the process logger.
  auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(SinkMutex());
  SinkSlot() = std::move(next);
}

void Log(LogLevel level, std::string_view message) {
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard lock(SinkMutex());
    sink = SinkSlot();
  }
  if (sink) {
    (*sink)(level, message);
    return;
  }
  logging::Logger& logger = logging::ProcessLogger();
  if (logger.Enabled(ToLevel(level))) logger.Emit(ToLevel(level), message, std::nullopt);
}

void Panic(std::string_view message) {
  Log(LogLevel::kPanic, message);
  // _exit skips stdio flushing, so open streams are flushed first.
  std::fflush(nullptr);
  _exit(2);
}

}  // namespace rpc
