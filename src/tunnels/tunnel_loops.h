#pragma once

#include <grpcpp/channel.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bindings/arm_control_service.h"
#include "bindings/session_manage_service.h"
#include "core/context.h"
#include "core/status.h"
#include "hardware_info/uuid.h"
#include "rpc/service.h"
#include "tunnel/transport.h"
#include "tunnels/registration.h"
#include "tunnels/stop_signal.h"

namespace tunnels {

// The transport seam: the TunnelService client on one dialled connection, through which the
// reverse tunnel server opens its tunnel. Must not block; the connection is dropped when the
// attempt ends, after the client.
using OpenTunnelClient =
    std::function<std::shared_ptr<grpctunnel::TunnelClient>(const std::shared_ptr<grpc::Channel>& conn)>;

// Connects to the tunnel endpoint and waits until the connection is ready, or fails. `life` is the
// only thing that interrupts the wait: a stop signal does not. `tunnel` names the tunnel in records.
using Dialer = std::function<core::Result<std::shared_ptr<grpc::Channel>>(
    const core::ContextPtr& life, const std::string& target, std::string_view tunnel)>;

// TLS with the trust roots of the CA bundle setting, keepalive 10 s / 5 s, blocking connect; a
// warning record while it has not connected, after 5 s and then every 30 s at most per tunnel.
core::Result<std::shared_ptr<grpc::Channel>> DialTunnelEndpoint(const core::ContextPtr& life,
                                                                const std::string& target,
                                                                std::string_view tunnel);

// The robot UUID from the hardware-identity library (one handle per call).
core::Result<hardware_info::Uuid> HardwareRobotUuid();

// Pauses between failed attempts; returns early when the loop's life ends.
using Sleeper = std::function<void(core::Clock::duration)>;
using Now = std::function<core::Clock::time_point()>;

// What both loops share.
// The tunnels' names in their records.
inline constexpr std::string_view kSessionTunnel = "session tunnel";
inline constexpr std::string_view kStreamTunnel = "stream tunnel";

struct TunnelEndpoint {
  std::string target;  // Tunnel.Addr.Url
  Dialer dial = DialTunnelEndpoint;
  OpenTunnelClient open_tunnel;  // must be given
  std::function<core::Result<hardware_info::Uuid>()> robot_uuid = HardwareRobotUuid;
  Sleeper sleep;  // default: waits on the loop's life context
  Now now = core::Clock::now;
};

// Waits between attempts that failed: 1 s, doubling up to 30 s; back to 1 s once a tunnel has
// served.
class Backoff {
 public:
  static constexpr core::Clock::duration kFirst = std::chrono::seconds(1);
  static constexpr core::Clock::duration kMax = std::chrono::seconds(30);
  // The pause to take now; the next one is twice as long.
  core::Clock::duration Next();
  void Reset() { next_ = kFirst; }

 private:
  core::Clock::duration next_ = kFirst;
};

struct AttemptResult {
  core::Status status;      // OK when the peer ended the tunnel normally
  bool served = false;      // the tunnel was opened and served
  std::uint64_t calls = 0;  // calls the tunnel took on
  core::Clock::duration open_for{};  // from the start of serving to the tunnel's end

  // Whether the endpoint showed that it serves: the tunnel ended normally, carried a call, or stayed
  // open at least as long as the longest pause (an idle robot's tunnel dropped after hours must not
  // come back late). A tunnel refused after its response headers, as a gRPC server refuses, tells no
  // more than a failed dial.
  bool EndpointServes() const {
    return served && (status.ok() || calls > 0 || open_for >= Backoff::kMax);
  }
};

// What an attempt serves: registers its one service (and its version) on the tunnel server, and
// writes the "Serving" record.
struct TunnelService {
  std::string_view tunnel;  // kSessionTunnel or kStreamTunnel
  std::function<void(rpc::ServiceRegistrar&, VersionMap&)> register_service;
  std::function<void(const hardware_info::Uuid& robot)> log_serving;
};

// One tunnel attempt: dial, register the service and reflection, read the robot UUID, serve with
// the "hostname" and "services" metadata until the tunnel ends (or `serve_ctx` ends it).
AttemptResult RunTunnelAttempt(const TunnelEndpoint& endpoint, const TunnelService& service,
                               const core::ContextPtr& life, const core::ContextPtr& serve_ctx);

// The attempts of each tunnel, one after the other until `life` ends (in the server: never).
// The session service and the stream service are made anew for every attempt.
void RunSessionTunnelLoop(
    const TunnelEndpoint& endpoint,
    const std::function<std::shared_ptr<cloud::ArmControlSessionServerServiceServer>()>& make_service,
    const core::ContextPtr& life);
// Each attempt gets a fresh stop token whose cancel operation goes into `current`.
void RunStreamTunnelLoop(
    const TunnelEndpoint& endpoint,
    const std::function<std::shared_ptr<cloud::ArmControlStreamServerServer>()>& make_service,
    CancelHandle& current, const core::ContextPtr& life);

}  // namespace tunnels
