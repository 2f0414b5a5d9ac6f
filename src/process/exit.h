#pragma once

namespace process {

// Exit statuses of the process's own ends.
inline constexpr int kFatalStatus = 1;
inline constexpr int kPanicStatus = 2;

// Flushes the C and C++ standard streams and ends the process with `status` at once.
//
// Static destructors and atexit handlers are skipped on purpose: other threads may still be running
// and touching the objects those destructors would tear down. Never aborts, so no core dump and no
// SIGABRT status; the exit status is exactly `status`.
[[noreturn]] void Exit(int status);

}  // namespace process
