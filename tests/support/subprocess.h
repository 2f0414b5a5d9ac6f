#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// How a child process ended and what it wrote.
struct ChildResult {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;        // the signal that ended it, if any
  std::string out;       // standard output
  std::string err;       // standard error
};
using RunResult = ChildResult;

// Runs `body` in a forked child whose standard output and error are captured, and waits for it. The
// child ends with status 0 after `body` unless `body` ends it. The child starts with this process's
// memory, so a process-wide logger that this process never used is fresh there.
ChildResult RunInChild(const std::function<void()>& body);

struct RunSpec {
  std::string program;
  std::vector<std::string> args;  // after argv[0], which is `program`
  std::string cwd;                // empty: the test's own
  // Set in the child's environment on top of the test's, whose ARMCTL_* variables are dropped first
  // so that the machine's settings cannot leak into a case.
  std::map<std::string, std::string> env;
};

// Runs an executable to its end and captures what it writes.
RunResult Run(const RunSpec& spec);
