/*
 * Gives the process-wide state instance and the push counter, whose read and increment share one
 * mutex.
 */
#include "teleop/process_state.h"

namespace teleop {

std::shared_ptr<ProcessState> ProcessState::Global() {
  static const std::shared_ptr<ProcessState> state = std::make_shared<ProcessState>();
  return state;
}

std::int64_t ProcessState::getCountAndInc() {
  std::lock_guard lock(count_mu_);
  return message_count_++;
}

}  // namespace teleop
