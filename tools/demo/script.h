#pragma once

// The operator's script of the demo: a session, the teleoperation stream, jogs, control-state
// switches, an automatic task run and cancelled, the end of teleoperation and of the session. It
// prints a transcript as it goes.

#include <cstdint>
#include <string>

#include "child.h"
#include "operator.h"

namespace demo {

struct Outcome {
  int steps = 0;
  int steps_ok = 0;
  int errors = 0;  // failed checks, over all steps
  std::int64_t pushes = 0;
};

Outcome RunScript(armop::Operator& op, Child& arm);

// Prints one transcript line at once (the transcript is read as it runs).
void Say(const std::string& line);

}  // namespace demo
