#pragma once

#include <mutex>
#include <utility>

#include "cloud/arm_control.pb.h"

namespace armstate {

// The one arm-state record that ROS callbacks, the teleoperation stream and
// the session service write and the state pusher copies. Every read and
// write goes through one lock; callers must not call ROS or send on a stream
// from inside `Update` or `Read`.
class SharedState {
 public:
  // The initial content: joint state, force control, slave-arm state and
  // abnormal message present and empty; position control present with an
  // empty pose (position and orientation present); wrench absent; control and
  // task state unknown.
  SharedState();
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  // A consistent copy of the whole record.
  arm_control::StateData Snapshot() const;

  // Runs `fn` on the record under the lock.
  template <typename F>
  decltype(auto) Update(F&& fn) {
    std::lock_guard lock(mu_);
    return std::forward<F>(fn)(data_);
  }
  template <typename F>
  decltype(auto) Read(F&& fn) const {
    std::lock_guard lock(mu_);
    return std::forward<F>(fn)(std::as_const(data_));
  }

  // Replaces the pending abnormal condition.
  void SetAbnormal(arm_control::AbnormalMessage message);
  arm_control::ControlState ServerState() const;
  void SetServerState(arm_control::ControlState state);

 private:
  mutable std::mutex mu_;
  arm_control::StateData data_;
};

// The record as the bridge set-up makes it.
arm_control::StateData InitialStateData();

}  // namespace armstate
