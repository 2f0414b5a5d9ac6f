#pragma once

#include <memory>

#include "core/context.h"
#include "core/status.h"
#include "grpctunnel/v1/tunnel.pb.h"
#include "rpc/metadata.h"

namespace grpctunnel {

// One open OpenReverseTunnel call as the robot's end sees it: frames to the
// peer, frames from the peer. Send and CloseSend are called from one thread
// at a time, Recv from one (other) thread at a time; the two directions may
// run concurrently.
class FrameTransport {
 public:
  virtual ~FrameTransport() = default;

  // Waits for the response headers of the call.
  virtual core::Result<rpc::Metadata> Header() = 0;
  virtual core::Status Send(const v1::ServerToClient& frame) = 0;
  // Sends a frame that another Send or CloseSend follows at once: the
  // transport may hold it back to go out with that one.
  virtual core::Status SendFollowed(const v1::ServerToClient& frame) { return Send(frame); }
  // Receives the next frame into `frame`. rpc::EndOfStream() when the peer
  // ended the call normally; any other error is a failure of the call. A
  // receive ends when the context the call was opened with ends.
  virtual core::Status Recv(v1::ClientToServer* frame) = 0;
  // Half-closes the sending direction.
  virtual core::Status CloseSend() = 0;
};

// Opens tunnel calls: the TunnelService client stub of one connection.
class TunnelClient {
 public:
  virtual ~TunnelClient() = default;
  // Opens OpenReverseTunnel with the request metadata `md`. The call ends
  // when `ctx` ends.
  virtual core::Result<std::unique_ptr<FrameTransport>> OpenReverseTunnel(const core::ContextPtr& ctx,
                                                                          const rpc::Metadata& md) = 0;
};

}  // namespace grpctunnel
