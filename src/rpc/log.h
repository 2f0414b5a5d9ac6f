#pragma once

#include <functional>
#include <string_view>

namespace rpc {

// Where the rpc and tunnel layers write their few log records: the process
// logger, unless a test installs a sink of its own.
enum class LogLevel { kDebug, kInfo, kWarning, kError, kPanic };
using LogSink = std::function<void(LogLevel level, std::string_view message)>;

// Installs `sink` (nullptr restores the process logger). Meant for start-up; safe
// from any thread. The sink must not block for long and must not call back
// into the rpc layer.
void SetLogSink(LogSink sink);
void Log(LogLevel level, std::string_view message);

// A programming error: the record goes out at panic level, then the process
// ends with status 2.
[[noreturn]] void Panic(std::string_view message);

}  // namespace rpc
