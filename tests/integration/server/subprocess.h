#pragma once

#include <map>
#include <string>
#include <vector>

// Runs an executable to its end and captures what it writes.
struct RunResult {
  int exit_status = -1;  // -1 when it did not exit normally
  int signal = 0;        // the signal that ended it, if any
  std::string out;
  std::string err;
};

struct RunSpec {
  std::string program;
  std::vector<std::string> args;  // after argv[0], which is `program`
  std::string cwd;                // empty: the test's own
  // Set in the child's environment on top of the test's, whose ARMCTL_* variables are dropped first
  // so that the machine's settings cannot leak into a case.
  std::map<std::string, std::string> env;
};

RunResult Run(const RunSpec& spec);
