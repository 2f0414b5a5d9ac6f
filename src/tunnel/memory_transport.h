#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "core/context.h"
#include "core/queue.h"
#include "tunnel/transport.h"

namespace grpctunnel {

// A tunnel call held in memory: the robot's end is a FrameTransport, the
// other end (the peer, in tests the cloud) is driven through the methods
// below. Both directions are unbounded, so neither side waits for the other
// to read, unless the peer stops taking the robot's frames (StopTaking).
class MemoryTunnel : public std::enable_shared_from_this<MemoryTunnel> {
 public:
  explicit MemoryTunnel(rpc::Metadata request_metadata);

  // Peer side.
  // The response headers; the robot's Header() waits for them.
  void SetHeader(rpc::Metadata md);
  // The call fails before its headers arrive.
  void FailHeader(core::Error err);
  void Send(v1::ClientToServer frame);
  // Ends the call normally: once the frames sent so far are received, the
  // robot's Recv returns rpc::EndOfStream().
  void End();
  // The call fails: the robot's next Recv returns `err`, later sends fail.
  void Fail(core::Error err);
  // The next frame from the robot; rpc::EndOfStream() once the robot has
  // half-closed and everything is read; a plain "timed out" error otherwise.
  core::Result<v1::ServerToClient> Recv(core::Clock::duration timeout);
  std::optional<v1::ServerToClient> TryRecv();
  // The robot's writes wait from now on, as on a peer that keeps the call
  // open but stops reading, until TakeAgain; a waiting write fails once the
  // call ends (by either side).
  void StopTaking();
  void TakeAgain();
  // True once a write of the robot waits to be taken, within `timeout`.
  bool WaitForHeldWrite(core::Clock::duration timeout);
  bool send_closed() const;
  // Frames of the peer the robot has not received yet.
  std::size_t unread() const;
  const rpc::Metadata& request_metadata() const { return request_metadata_; }

  // The robot's end, bound to the context of the call.
  std::unique_ptr<FrameTransport> RobotEnd(const core::ContextPtr& ctx);

 private:
  class End_;
  friend class End_;

  const rpc::Metadata request_metadata_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<rpc::Metadata> header_;
  std::optional<core::Error> header_error_;
  std::deque<v1::ClientToServer> inbound_;
  std::deque<v1::ServerToClient> outbound_;
  bool ended_ = false;
  std::optional<core::Error> failed_;
  bool send_closed_ = false;
  bool taking_ = true;
  int held_writes_ = 0;
};

// A TunnelClient whose calls are MemoryTunnels.
class MemoryTunnelClient : public TunnelClient {
 public:
  struct Options {
    // Response headers given to every call at once, accepting negotiation
    // unless told otherwise.
    rpc::Metadata response_headers = {{"grpctunnel-negotiate", {"on"}}};
    // Instead, the peer sends the headers itself (MemoryTunnel::SetHeader).
    bool peer_sends_headers = false;
    // When set, opening fails with this error.
    std::optional<core::Error> open_error;
  };

  MemoryTunnelClient() : MemoryTunnelClient(Options()) {}
  explicit MemoryTunnelClient(Options options);

  core::Result<std::unique_ptr<FrameTransport>> OpenReverseTunnel(const core::ContextPtr& ctx,
                                                                  const rpc::Metadata& md) override;

  // The next tunnel that was opened, or nullptr when none opens in time.
  std::shared_ptr<MemoryTunnel> NextTunnel(core::Clock::duration timeout);

 private:
  const Options options_;
  core::Queue<std::shared_ptr<MemoryTunnel>> opened_{1024};
};

}  // namespace grpctunnel
