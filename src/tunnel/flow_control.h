#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/queue.h"
#include "core/status.h"
#include "tunnel/protocol.h"

namespace grpctunnel {

// One chunk of request data from the peer: the first chunk of a message
// (with the message's total size) or a further one.
struct RequestChunk {
  bool first = false;
  std::uint32_t size = 0;  // the message's total size; meaningful on the first chunk
  std::string data;
};

// Writes one data frame of a response message: the first chunk as an
// envelope with the message's total size, the others as continuations.
using SendFunc = std::function<core::Status(std::string_view chunk, std::uint32_t total_size, bool first)>;

// Cuts response messages into data frames.
class Sender {
 public:
  virtual ~Sender() = default;
  // Sends one serialized message. Chunks of one message are contiguous among
  // the frames of its stream.
  virtual core::Status Send(std::string_view message) = 0;
  // More credit from the peer, in bytes.
  virtual void UpdateWindow(std::uint32_t n) = 0;
};

// Queues request data between the tunnel's read loop and the reading handler.
class Receiver {
 public:
  virtual ~Receiver() = default;
  // Called by the read loop. An error finishes the stream; the chunk is not queued.
  virtual core::Status Accept(RequestChunk chunk) = 0;
  // Blocks until a chunk is there or the queue has ended (nullopt).
  virtual std::optional<RequestChunk> Dequeue() = 0;
  // The queue is abandoned: queued chunks are dropped, readers get the end at once.
  virtual void Cancel() = 0;
  // No more chunks are accepted; queued ones are still delivered, then the end.
  virtual void Close() = 0;
};

// The error of request data beyond the receive window, shared by all streams.
const core::Error& WindowExceeded();

// The error of a message too large to send: RESOURCE_EXHAUSTED.
core::Error MessageTooLarge(std::uint64_t size, std::uint64_t max);

// Flow-controlled sender: writes only against credit, which starts at
// `initial_window` and grows with UpdateWindow, in chunks of at most
// `max_chunk` bytes; waits for credit until `ctx` ends, calling `before_wait`
// (when given) first.
std::unique_ptr<Sender> NewWindowedSender(core::ContextPtr ctx, SendFunc send, std::uint32_t initial_window,
                                          std::function<void()> before_wait = nullptr,
                                          std::size_t max_chunk = kMaxChunkSize);
// Sender without credit: writes at once.
std::unique_ptr<Sender> NewUnwindowedSender(SendFunc send);

// Flow-controlled queue: holds at most `window` bytes of unread data and gives
// each chunk's bytes back through `update_window` as the chunk is taken. A
// Dequeue that finds nothing calls `before_wait` (when given) before it waits.
std::shared_ptr<Receiver> NewWindowedReceiver(std::function<void(std::uint32_t)> update_window,
                                              std::uint32_t window,
                                              std::function<void()> before_wait = nullptr);
// One-slot queue without a window: Accept waits while the slot is full.
std::shared_ptr<Receiver> NewUnwindowedReceiver();

}  // namespace grpctunnel
