/*
 * Provides the single error value that every task-centre refusal wraps.
 */
#include "teleop/arm_bridge.h"

namespace teleop {

const core::Error& TaskCenterRefused() {
  static const core::Error refused = core::Error::Plain("task centre refused");
  return refused;
}

}  // namespace teleop
