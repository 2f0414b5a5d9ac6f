#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "core/context.h"
#include "core/status.h"
#include "core/thread_group.h"
#include "grpctunnel/v1/tunnel.pb.h"
#include "tunnel/transport.h"

namespace grpctunnel {

// The only writer of a tunnel's frames. Frames are queued in the order they
// are pushed and written by one thread, so every frame of the tunnel has one
// place in one order: a stream's close frame, once queued, precedes anything
// queued later for the same id.
//
// Control frames (headers, close frames, window updates, settings) are always
// accepted; data frames wait for room first (WaitForRoom), so a peer that does
// not read holds up the senders of data, not the read loop.
class FrameWriter : public std::enable_shared_from_this<FrameWriter> {
 public:
  static constexpr std::size_t kDefaultDataLimit = 256 * 1024;

  explicit FrameWriter(std::shared_ptr<FrameTransport> transport, std::size_t data_limit = kDefaultDataLimit);

  // Starts the writing thread on `threads`; fails when no thread can be started.
  core::Status Start(core::ThreadGroup& threads);

  // Queues one frame. Fails with rpc::EndOfStream() once the sending
  // direction is half-closed or the tunnel is over, and with the transport's
  // error once a write has failed.
  core::Status Push(v1::ServerToClient frame);
  // Waits until the queued response data is below the limit, or `ctx` ends.
  core::Status WaitForRoom(const core::ContextPtr& ctx);

  // Half-closes the tunnel: queued frames are written, then the transport's
  // CloseSend; every later Push fails with rpc::EndOfStream().
  void CloseSend();
  // The tunnel is over: later pushes fail; frames already queued are still
  // written, then the writing thread ends.
  void Close();

 private:
  struct Item {
    v1::ServerToClient frame;
    std::size_t data_bytes = 0;
    bool close_send = false;
  };

  void Run();
  core::Status RefusalLocked() const;

  const std::shared_ptr<FrameTransport> transport_;
  const std::size_t data_limit_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  std::size_t queued_data_ = 0;
  bool accepting_ = true;  // false after CloseSend, Close or a failed write
  bool closed_ = false;    // no more items will come: the thread ends when the queue is empty
  std::optional<core::Error> failure_;
};

}  // namespace grpctunnel
