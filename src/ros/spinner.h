#pragma once

// Spins a node on a thread of its own, so that replies reach the calls waiting on other threads.
//
//   ros::Spinner spinner(node, ctx, [](const core::Status& st) { log::Panicf(...); });
//
// Spinning ends when `ctx` ends, when Stop() is called or the spinner is destroyed (both wait for
// the thread), or when the node's context shuts down. `on_end` runs on the spinner's thread with
// the reason, unless the end came from Stop() or destruction.

#include <functional>
#include <memory>

#include "core/context.h"
#include "core/status.h"
#include "core/thread.h"

namespace ros {

class Node;

class Spinner {
 public:
  using OnEnd = std::function<void(const core::Status&)>;

  explicit Spinner(std::shared_ptr<Node> node, const core::ContextPtr& ctx = core::Context::Background(),
                   OnEnd on_end = nullptr);
  ~Spinner() { Stop(); }
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  void Stop();

 private:
  std::shared_ptr<Node> node_;
  core::CancelFunc cancel_;
  core::Thread thread_;
};

}  // namespace ros
