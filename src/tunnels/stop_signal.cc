#include "tunnels/stop_signal.h"

#include <utility>

#include "log/log.h"

namespace tunnels {

void CancelHandle::Store(core::CancelFunc cancel) {
  std::lock_guard lock(mu_);
  cancel_ = std::move(cancel);
}

core::CancelFunc CancelHandle::Current() {
  std::lock_guard lock(mu_);
  return cancel_;
}

void RunStopWatcher(StopSignal& signal, CancelHandle& current, const core::ContextPtr& life) {
  while (signal.Take(life).ok()) {
    log::Info("out stop chan");
    // Called outside the handle's lock: cancelling runs the attempt's callbacks, which may be slow.
    if (core::CancelFunc cancel = current.Current()) {
      log::Info("stop cancel");
      cancel();
    }
  }
}

}  // namespace tunnels
