#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "teleop/clock.h"

namespace teleop {

// What outlives every stream: the push counter, the time of the operator's last acknowledgement and
// the master-arm joints of the last pose command. One per process (Global()); tests make their own.
class ProcessState {
 public:
  static std::shared_ptr<ProcessState> Global();

  // The current count, then increments it; 0 first. Never reset.
  std::int64_t getCountAndInc();

  WallTime LastHeartTime() const { return last_heart_time_.load(); }
  void SetLastHeartTime(WallTime t) { last_heart_time_.store(t); }

  // The master-arm joints re-published in manual idle. Only touched under the shared state's lock,
  // so that they are read together with the control state and the slave-arm model.
  std::optional<std::vector<double>>& LastMainArmJointLocked() { return last_main_arm_joint_; }

 private:
  std::mutex count_mu_;
  std::int64_t message_count_ = 0;
  std::atomic<WallTime> last_heart_time_{};
  std::optional<std::vector<double>> last_main_arm_joint_;
};

}  // namespace teleop
