#pragma once

// The robot's reverse tunnel server with the test service "test.Echo", dialled
// over loopback TLS to a cloud peer, serving one tunnel on a thread of its own.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "channel/channel.h"
#include "core/context.h"
#include "core/event.h"
#include "core/thread.h"
#include "peer.h"
#include "tunnel/reverse_tunnel_server.h"
#include "tunnel_harness.h"

namespace tunnel_it {

using namespace std::chrono_literals;

inline constexpr char kServices[] = R"({"test.Echo":"20250101000000"})";
inline constexpr char kHostname[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

struct RobotOptions {
  bool peer_negotiates = true;
  channel::Keepalive keepalive{std::chrono::seconds(10), std::chrono::seconds(5)};
};

class Robot {
 public:
  explicit Robot(RobotOptions options = {});
  ~Robot();

  cloudpeer::CloudPeer& peer() { return *peer_; }
  tunnel_test::TestService& service() { return *service_; }
  // The tunnel of the running Serve, as the peer sees it.
  cloudpeer::PeerTunnel& tunnel() { return *tunnel_; }
  std::shared_ptr<cloudpeer::PeerTunnel> tunnel_ptr() { return tunnel_; }

  // Waits for Serve to return and gives its result; nullopt when it does not.
  std::optional<grpctunnel::ReverseTunnelServer::ServeResult> WaitServe(std::chrono::seconds timeout);
  bool serving() const { return !done_->IsSet(); }
  // Ends the context Serve runs under.
  void CancelServe() { cancel_(); }

 private:
  std::unique_ptr<cloudpeer::CloudPeer> peer_;
  std::shared_ptr<tunnel_test::TestService> service_;
  std::unique_ptr<grpctunnel::ReverseTunnelServer> server_;
  core::CancelFunc cancel_;
  std::shared_ptr<core::Event> done_;
  std::optional<grpctunnel::ReverseTunnelServer::ServeResult> result_;
  core::Thread thread_;
  std::shared_ptr<cloudpeer::PeerTunnel> tunnel_;
};

}  // namespace tunnel_it
