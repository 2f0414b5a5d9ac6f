#pragma once

#include <memory>
#include <mutex>

#include "core/context.h"
#include "core/queue.h"

namespace tunnels {

// The process-wide stop signal of the stream tunnel: a queue of at most 10 signals into which a
// signal goes only while it is empty, so a burst of requests ends one tunnel, not ten in a row.
class StopSignal {
 public:
  static constexpr std::size_t kCapacity = 10;

  // Queues a signal unless one is already waiting. Never blocks.
  void Send() { queue_.TryPutIfEmpty(Signal{}); }
  // Waits for the next signal; the context's error when `ctx` ends first.
  core::Status Take(const core::ContextPtr& ctx) { return queue_.Take(ctx).status(); }
  std::size_t Waiting() const { return queue_.size(); }

 private:
  struct Signal {};
  core::Queue<Signal> queue_{kCapacity};
};

// The cancel operation of the current stream-tunnel attempt: written by the stream loop, called by
// the stop watcher. Empty until the first attempt stores one.
class CancelHandle {
 public:
  // Replaces the stored operation without calling the old one.
  void Store(core::CancelFunc cancel);
  // The stored operation; empty when none is stored yet.
  core::CancelFunc Current();

 private:
  std::mutex mu_;
  core::CancelFunc cancel_;
};

// Turns each signal into a cancellation of the current stream-tunnel attempt ("out stop chan",
// then "stop cancel" when there is an attempt to cancel). Returns only when `life` ends.
void RunStopWatcher(StopSignal& signal, CancelHandle& current, const core::ContextPtr& life);

}  // namespace tunnels
