#pragma once

// The process logger.
//
//   log::Infof("Use config file %s", path);                      // format string, verbs of value.h
//   log::Errorln("TunnelServer error: ", status);                 // operands joined by one blank
//   log::Info("loaded ", n, " topics");                           // operands concatenated
//   log::Fatalf("read config file fail :%v", error);             // record, then exit status 1
//
// Each record carries the file and line of its call. Lines on standard error read
//   "2024-05-06 07:08:09.12 3 [INFO] loaded 2 topics /src/server/main.cc:42"
// (local time, line number from 1, level, message, call site). When the process runs as a systemd
// service the records go to the journal instead (MESSAGE, PRIORITY, CODE_FILE, CODE_LINE) and nothing
// reaches standard error. The logger is created by the first record, from any thread; every function
// here is thread-safe.
//
// `log` is a class, not a namespace: <cmath> declares the function ::log, and no namespace of that
// name can sit beside it, whereas a class can. In expressions the function still wins, so log(2.0)
// remains the logarithm, and log::Infof(...) finds the class from any namespace.

#include <array>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "log/format.h"
#include "log/level.h"
#include "log/logger.h"
#include "process/exit.h"

namespace logging {

// A format string together with the place it is written at.
struct Format {
  // NOLINTBEGIN(google-explicit-constructor): formats are written as bare literals.
  Format(const char* format, std::source_location site = std::source_location::current())
      : text(format), where(site) {}
  Format(std::string_view format, std::source_location site = std::source_location::current())
      : text(format), where(site) {}
  Format(const std::string& format, std::source_location site = std::source_location::current())
      : text(format), where(site) {}
  // NOLINTEND(google-explicit-constructor)

  std::string_view text;
  std::source_location where;
};

// The first operand of a joined form, together with the place it is written at.
struct FirstOperand : Arg {
  template <class T, std::enable_if_t<!std::is_base_of_v<Arg, T>, int> = 0>
  FirstOperand(const T& value,  // NOLINT(google-explicit-constructor): operands are written bare
               std::source_location site = std::source_location::current())
      : Arg(value), where(site) {}

  std::source_location where;
};

inline CallSite SiteOf(const std::source_location& where) { return {where.file_name(), where.line()}; }

// Sets the options the process logger is created with (tests and tools; the defaults are the
// service's). Returns false, changing nothing, once the logger exists.
bool Configure(Options options);

// The process logger, created at the first call.
Logger& ProcessLogger();

}  // namespace logging

class log {
 public:
  log() = delete;

  using Level = logging::Level;
  using Logger = logging::Logger;
  using Options = logging::Options;

  template <class... Args>
  static void Debugf(logging::Format format, const Args&... args) {
    Formatted(Level::kDebug, format, args...);
  }
  template <class... Args>
  static void Infof(logging::Format format, const Args&... args) {
    Formatted(Level::kInfo, format, args...);
  }
  template <class... Args>
  static void Warnf(logging::Format format, const Args&... args) {
    Formatted(Level::kWarning, format, args...);
  }
  template <class... Args>
  static void Errorf(logging::Format format, const Args&... args) {
    Formatted(Level::kError, format, args...);
  }
  // Writes the record, flushes the standard streams and ends the process with status 1.
  template <class... Args>
  [[noreturn]] static void Fatalf(logging::Format format, const Args&... args) {
    Formatted(Level::kFatal, format, args...);
    process::Exit(process::kFatalStatus);
  }
  // Writes the record, flushes the standard streams and ends the process with status 2 (an abnormal
  // end, but without abort(): no core dump, no signal status).
  template <class... Args>
  [[noreturn]] static void Panicf(logging::Format format, const Args&... args) {
    Formatted(Level::kPanic, format, args...);
    process::Exit(process::kPanicStatus);
  }

  // Info level; operands concatenated, one blank between two neighbours only when neither is text.
  template <class... Rest>
  static void Info(logging::FirstOperand first, const Rest&... rest) {
    Joined(Level::kInfo, &logging::Sprint, first, rest...);
  }
  // Info level; operands joined with one blank between every two.
  template <class... Rest>
  static void Infoln(logging::FirstOperand first, const Rest&... rest) {
    Joined(Level::kInfo, &logging::Sprintln, first, rest...);
  }
  // Same as Infoln.
  template <class... Rest>
  static void Println(logging::FirstOperand first, const Rest&... rest) {
    Joined(Level::kInfo, &logging::Sprintln, first, rest...);
  }
  // Error level; operands joined with one blank between every two, so "TunnelServer error: " and an
  // error give two blanks before the error's text.
  template <class... Rest>
  static void Errorln(logging::FirstOperand first, const Rest&... rest) {
    Joined(Level::kError, &logging::Sprintln, first, rest...);
  }

  // Debug or info (the level at start-up); panic and fatal records are written at any level.
  static void SetLevel(Level level) { GetLogger().SetLevel(level); }

  // The process logger, created at the first call with the options given to logging::Configure.
  static Logger& GetLogger() { return logging::ProcessLogger(); }
  // A logger of its own (tests): the output is chosen as for the process logger.
  static std::unique_ptr<Logger> NewLogger(Options options = {}) {
    return std::make_unique<Logger>(std::move(options));
  }
  // Whether this process runs as a systemd service.
  static bool isService() { return logging::IsService(); }

 private:
  template <class... Args>
  static void Formatted(Level level, const logging::Format& format, const Args&... args) {
    Logger& logger = GetLogger();
    if (!logger.Enabled(level)) return;
    logger.Emit(level, logging::Sprintf(format.text, args...), logging::SiteOf(format.where));
  }

  template <class... Rest>
  static void Joined(Level level, std::string (*join)(std::span<const logging::Arg>),
                     const logging::FirstOperand& first, const Rest&... rest) {
    Logger& logger = GetLogger();
    if (!logger.Enabled(level)) return;
    const std::array<logging::Arg, 1 + sizeof...(Rest)> operands{first, logging::Arg(rest)...};
    logger.Emit(level, join(operands), logging::SiteOf(first.where));
  }
};
