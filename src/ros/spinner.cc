#include "ros/spinner.h"

#include "ros/node.h"

namespace ros {

Spinner::Spinner(std::shared_ptr<Node> node, const core::ContextPtr& ctx, OnEnd on_end)
    : node_(std::move(node)) {
  auto [spin_ctx, cancel] = core::Context::WithCancel(ctx);
  cancel_ = cancel;
  thread_ =
      core::Thread([node = node_, spin_ctx = spin_ctx, on_end = std::move(on_end)](std::stop_token stop) {
        core::Status st = node->Spin(spin_ctx);
        if (on_end && !stop.stop_requested()) on_end(st);
      });
}

void Spinner::Stop() {
  // The stop request comes first, so that the thread knows the end is ours when Spin returns.
  thread_.RequestStop();
  if (cancel_) cancel_();
  thread_.Stop();
}

}  // namespace ros
