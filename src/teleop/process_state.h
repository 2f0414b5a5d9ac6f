#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "teleop/clock.h"

namespace teleop {

// What outlives every stream: the push counter, the time of the operator's last acknowledgement, the
// master-arm joints of the last pose command and whether the arm's force feedback still has to be
// switched off. One per process (Global()); tests make their own.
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

  // Set when a force-feedback switch-off failed, whoever asked for it (a switch to tele_idle or
  // automatic, the arm-safe sequence, the operator's open_force_feedback false), and cleared by the
  // next switch-off that succeeds. The arm keeps force feedback on meanwhile, whatever its real-time
  // mode reports and however many streams come and go, so it is kept per process.
  bool ForceFeedbackOffOwed() const { return force_feedback_off_owed_.load(); }
  void SetForceFeedbackOffOwed(bool owed) { force_feedback_off_owed_.store(owed); }

 private:
  std::mutex count_mu_;
  std::int64_t message_count_ = 0;
  std::atomic<WallTime> last_heart_time_{};
  std::optional<std::vector<double>> last_main_arm_joint_;
  std::atomic<bool> force_feedback_off_owed_{false};
};

}  // namespace teleop
