/*
 * Runs the robot's tunnel loops for good over the shared process parts. RunOnline fills one tunnel
 * endpoint from the environment configuration. It starts the stream-tunnel loop and the stop
 * watcher on jthreads, then runs the session-tunnel loop on the calling thread. The stream loop
 * and the stop watcher share the cancel handle of the current stream tunnel, and the stop watcher
 * waits on the stop signal that the services send. StreamServers chooses the stream service for
 * each tunnel attempt: a version-only server without a bridge, else a full service over shared
 * seams.
 */
#include "server/online.h"

#include <string_view>
#include <thread>

#include "channel/dial_warnings.h"
#include "conf/conf.h"
#include "server/stream_service.h"
#include "session/session_service.h"
#include "tunnels/registration.h"

namespace server {

ProcessParts ProcessParts::WithBridge(std::shared_ptr<teleop::ArmBridge> bridge) {
  ProcessParts parts;
  // The bridge lives for the process; the aliasing pointer keeps it alive with its record.
  parts.state = std::shared_ptr<armstate::SharedState>(bridge, &bridge->StateData());
  parts.bridge = std::move(bridge);
  return parts;
}

namespace {

std::function<std::shared_ptr<cloud::ArmControlStreamServerServer>()> StreamServers(const ProcessParts& parts) {
  // Without a bridge, each call of the factory makes a new version-only server.
  if (!parts.bridge) return [] { return std::make_shared<tunnels::VersionOnlyStreamServer>(); };
  auto seams = std::make_shared<teleop::Seams>();
  seams->bridge = parts.bridge;
  seams->sessions = parts.sessions;
  seams->session_client = SessionStateClients(parts.session_client);
  // The lambda holds its own copy of the signal's shared pointer, so it does not depend on parts
  // staying alive.
  seams->send_stop_signal = [signal = parts.stop_signal] { signal->Send(); };
  // This one seams object is shared by every stream service the factory makes, across all tunnel
  // attempts.
  std::shared_ptr<const teleop::Seams> shared = std::move(seams);
  return [shared] { return std::make_shared<ArmControlStreamService>(shared); };
}

}  // namespace

void RunOnline(const ProcessParts& parts, const tunnels::OpenTunnelClient& transport) {
  const core::ContextPtr forever = core::Context::Background();
  tunnels::TunnelEndpoint endpoint;
  endpoint.target = conf::Conf().EnvsConfig.Tunnel.Addr.Url;
  // Without an endpoint the tunnels' dial warnings name where it belongs (they are kept per tunnel,
  // under the names the tunnel loops give them).
  for (std::string_view tunnel : {tunnels::kSessionTunnel, tunnels::kStreamTunnel}) {
    channel::DialWarnings::Of(tunnel).SetOrigin("Tunnel.Addr.Url of the environment file " +
                                                conf::EnvsConfigPath());
  }
  endpoint.open_tunnel = transport;

  session::SessionServiceDeps session_deps;
  session_deps.sessions = parts.sessions;
  session_deps.state = parts.state;
  session_deps.send_stop_signal = [signal = parts.stop_signal] { signal->Send(); };

  // The threads capture endpoint, parts and forever by reference; if RunSessionTunnelLoop
  // returned, the jthread destructors would join both threads before those locals are destroyed.
  std::jthread stream_loop([&] {
    tunnels::RunStreamTunnelLoop(
        endpoint, StreamServers(parts), *parts.current_stream_tunnel, forever);
  });
  std::jthread stop_watcher(
      [&] { tunnels::RunStopWatcher(*parts.stop_signal, *parts.current_stream_tunnel, forever); });
  // The factory builds a new session service for each tunnel attempt, all from the same
  // session_deps.
  tunnels::RunSessionTunnelLoop(
      endpoint, [&] { return std::make_shared<session::ArmControlSessionService>(session_deps); }, forever);
}

}  // namespace server
