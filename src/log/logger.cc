/*
 * Sends each record either to the systemd journal or, as a formatted line, through the write
 * option; the constructor makes that choice once, from the cgroup file and a probe of the journal
 * socket. Emit filters by level, sends journal records outside the lock and writes lines under it,
 * and ends the process after panic and fatal records while still holding the lock.
 */
#include "log/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "log/value.h"
#include "process/exit.h"

namespace logging {

namespace {

// Loops because write may take only part of the bytes. A signal interruption retries, and any
// other error ends the loop with errno.
std::error_code WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code WriteStderr(std::string_view bytes) { return WriteAll(STDERR_FILENO, bytes); }

Options WithDefaults(Options options) {
  if (!options.now) options.now = [] { return std::chrono::system_clock::now(); };
  if (!options.write) options.write = WriteStderr;
  return options;
}

}  // namespace

bool IsService(const std::string& cgroup_path) {
  struct stat info {};
  // A missing path or a directory counts as not a service, and nothing is opened.
  if (stat(cgroup_path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  const int fd = open(cgroup_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string content;
  char buf[4096];
  ssize_t n = 0;
  while ((n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  if (n < 0) return false;

  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::string_view text = content;
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return false;
  // Trims both ends, e.g. "0::/system.slice/x.service\n" becomes "0::/system.slice/x.service",
  // which ends with ".service".
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  return text.ends_with(".service");
}

// options_ is declared before formatter_, so the formatter already gets the defaulted clock.
Logger::Logger(Options options) : options_(WithDefaults(std::move(options))), formatter_(options_.now) {
  // Local time is read once per process; later changes of TZ are not followed.
  tzset();
  if (!IsService(options_.cgroup_path)) return;
  if (!journal::Available(options_.journal_socket)) {
    (void)WriteStderr("Journal not available but user requests we log to it. Ignoring\n");
    // Ends the process with the panic status rather than falling back to standard error.
    process::Exit(process::kPanicStatus);
  }
  journal_ = true;
  Emit(Level::kInfo, "Journal logging enabled", std::nullopt);
}

void Logger::Emit(Level level, std::string_view message, const std::optional<CallSite>& where) {
  if (!Enabled(level)) return;
  const bool ends_process = level == Level::kPanic || level == Level::kFatal;
  if (journal_) {
    // Outside the lock: journal sends from several threads may overlap.
    std::string line_number;
    std::vector<journal::Field> fields;
    if (where) {
      internal::AppendUnsigned(line_number, where->line);
      fields = {{"CODE_FILE", where->file}, {"CODE_LINE", line_number}};
    }
    // A negative result is read as a negated error number and reported on standard error. The
    // record is not retried.
    if (const int error = journal::Send(JournalPriority(level), message, fields); error < 0) {
      (void)WriteStderr("Failed to fire hook: " + std::system_category().message(-error) + "\n");
    }
    // Ordinary journal records never take the lock. Panic and fatal ones go on to take it before
    // exiting.
    if (!ends_process) return;
  }

  std::lock_guard lock(mutex_);
  if (!journal_) {
    // A failing write is reported straight to standard error, not through the write option.
    if (const std::error_code error = options_.write(formatter_.Format(level, message, where))) {
      (void)WriteStderr("Failed to write to log, " + error.message() + "\n");
    }
  }
  if (ends_process) {
    // Still holding the lock, so that this record is the last line of the output.
    process::Exit(level == Level::kPanic ? process::kPanicStatus : process::kFatalStatus);
  }
}

}  // namespace logging
