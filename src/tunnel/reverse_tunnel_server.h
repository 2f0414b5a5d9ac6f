#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/status.h"
#include "core/thread_group.h"
#include "rpc/service.h"
#include "tunnel/frame_writer.h"
#include "tunnel/protocol.h"
#include "tunnel/transport.h"

namespace grpctunnel {

namespace internal {
struct RegisteredService;
}

struct ServerOptions {
  // Offer only revision zero in the settings frame.
  bool disable_flow_control = false;
  // Request messages above this size finish their call with RESOURCE_EXHAUSTED
  // instead of being collected.
  std::uint32_t max_receive_message_size = kDefaultMaxReceiveMessageSize;
  // Each call runs on a thread of its own: a tunnel with this many calls
  // whose handlers have not returned (ended calls among them) or whose frames
  // still wait to be written refuses further calls with RESOURCE_EXHAUSTED.
  std::size_t max_streams = kDefaultMaxStreams;
  // A write that takes no frame for this long ends the tunnel, once the peer
  // wants nothing of any call the tunnel holds (FrameWriter::OnStall).
  core::Clock::duration stall_limit = FrameWriter::kStallLimit;
};

// Serves registered services to the peer of an outbound connection, without
// listening anywhere: each Serve opens one reverse tunnel through `stub` and
// answers the calls the peer starts on it until the tunnel ends.
//
// Register services before the first Serve. Serve may run on several threads
// at once, each with its own tunnel. Handlers run on threads of the server;
// the destructor waits for those still running, so handlers must return once
// their call context ends, and the server must not be destroyed from a handler.
class ReverseTunnelServer : public rpc::Server {
 public:
  explicit ReverseTunnelServer(std::shared_ptr<TunnelClient> stub, ServerOptions options = {});
  ~ReverseTunnelServer() override;
  ReverseTunnelServer(const ReverseTunnelServer&) = delete;
  ReverseTunnelServer& operator=(const ReverseTunnelServer&) = delete;

  // rpc::Server. A second registration of one name, or an implementation that
  // does not provide the description's interface, ends the process (status 2).
  void RegisterService(const rpc::ServiceDesc& desc, rpc::Implementation impl) override;
  std::map<std::string, rpc::ServiceInfo> GetServiceInfo() const override;

  struct ServeResult {
    bool started = false;     // the tunnel was opened and served
    core::Status status;      // how it ended; OK when the peer ended it normally
    std::uint64_t calls = 0;  // calls the tunnel took on (refused ones not counted)
  };
  // Opens one tunnel with the outgoing metadata of `ctx` (plus the
  // negotiation offer) and serves it on this thread until it ends. Ending
  // `ctx` ends the tunnel.
  ServeResult Serve(const core::ContextPtr& ctx);

  // Refuses new tunnels and new calls, then waits until every running Serve
  // has returned (each when its peer ends its tunnel).
  void GracefulStop();
  // As GracefulStop, and half-closes every tunnel first: from then on every
  // frame their calls write fails with the end of stream.
  void Stop();

 private:
  enum class State { kActive, kClosing, kClosed };

  bool IsClosing() const;
  bool IsClosed() const;
  void WaitForServes();
  // Counts a Serve with tunnel `writer` as ended.
  void EndServe(const std::shared_ptr<FrameWriter>& writer);

  const std::shared_ptr<TunnelClient> stub_;
  const ServerOptions options_;

  mutable std::mutex registry_mu_;
  std::shared_ptr<std::map<std::string, internal::RegisteredService>> registry_;

  mutable std::mutex mu_;
  std::condition_variable serves_done_;
  State state_ = State::kActive;
  int serving_ = 0;
  std::vector<std::weak_ptr<FrameWriter>> instances_;

  core::ThreadGroup threads_;  // last: joined before anything above goes
};

// Creates a server on the tunnel stub of one connection; touches no network.
std::unique_ptr<ReverseTunnelServer> NewReverseTunnelServer(std::shared_ptr<TunnelClient> stub,
                                                            ServerOptions options = {});

}  // namespace grpctunnel
