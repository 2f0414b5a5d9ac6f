#include "rpc/log.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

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

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "DEBUG";
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kWarning:
      return "WARN";
    case LogLevel::kError:
      return "ERROR";
    case LogLevel::kPanic:
      return "PANIC";
  }
  return "INFO";
}

}  // namespace

void SetLogSink(LogSink sink) {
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
  std::string line = std::string("[") + LevelName(level) + "] " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

void Panic(std::string_view message) {
  Log(LogLevel::kPanic, message);
  std::fflush(nullptr);
  _exit(2);
}

}  // namespace rpc
