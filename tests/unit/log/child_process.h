#pragma once

#include <functional>
#include <string>

// How a child process ended and what it wrote.
struct ChildResult {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `body` in a forked child whose standard output and error are captured, and waits for it. The
// child ends with status 0 after `body` unless `body` ends it. The child starts with this process's
// memory, so a process-wide logger that this process never used is fresh there.
ChildResult RunInChild(const std::function<void()>& body);
