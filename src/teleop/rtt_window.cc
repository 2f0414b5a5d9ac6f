/*
 * Ring-buffer insert: once full, the overwritten oldest value leaves the running sum first.
 */
#include "teleop/rtt_window.h"

namespace teleop {

void RttWindow::Add(std::int64_t rtt) {
  if (count_ == Size) {
    sum_ -= window_[index_];
  } else {
    ++count_;
  }
  window_[index_] = rtt;
  sum_ += rtt;
  index_ = (index_ + 1) % Size;
}

}  // namespace teleop
