/*
 * Builds the arm-state record's starting content and implements SharedState's accessors. Each
 * accessor holds mu_ for the whole of its read or write.
 */
#include "armstate/shared_state.h"

namespace armstate {

arm_control::StateData InitialStateData() {
  arm_control::StateData d;
  // Calling each mutable accessor makes that submessage present though empty, so every snapshot
  // has these fields set from the start.
  d.mutable_force_control();
  d.mutable_slave_arm_state();
  d.mutable_abnormal_message();
  d.mutable_joint_state();
  d.mutable_position_control()->mutable_pose()->mutable_position();
  d.mutable_position_control()->mutable_pose()->mutable_orientation();
  d.set_server_state(arm_control::unknow_control_state);
  d.set_task_state(arm_control::unknow_task_state);
  return d;
}

SharedState::SharedState() : data_(InitialStateData()) {}

arm_control::StateData SharedState::Snapshot() const {
  std::lock_guard lock(mu_);
  // The copy is made while the lock is held, so no writer can interleave with it.
  return data_;
}

void SharedState::SetAbnormal(arm_control::AbnormalMessage message) {
  std::lock_guard lock(mu_);
  *data_.mutable_abnormal_message() = std::move(message);
}

arm_control::ControlState SharedState::ServerState() const {
  std::lock_guard lock(mu_);
  return data_.server_state();
}

void SharedState::SetServerState(arm_control::ControlState state) {
  std::lock_guard lock(mu_);
  data_.set_server_state(state);
}

}  // namespace armstate
