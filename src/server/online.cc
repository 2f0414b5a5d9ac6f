#include "server/online.h"

#include <thread>

#include "conf/conf.h"
#include "session/session_service.h"
#include "tunnels/registration.h"

namespace server {

void RunOnline(const ProcessParts& parts, const tunnels::OpenTunnelClient& transport) {
  const core::ContextPtr forever = core::Context::Background();
  tunnels::TunnelEndpoint endpoint;
  endpoint.target = conf::Conf().EnvsConfig.Tunnel.Addr.Url;
  endpoint.open_tunnel = transport;

  session::SessionServiceDeps session_deps;
  session_deps.sessions = parts.sessions;
  session_deps.state = parts.state;
  session_deps.send_stop_signal = [signal = parts.stop_signal] { signal->Send(); };

  std::jthread stream_loop([&] {
    tunnels::RunStreamTunnelLoop(
        endpoint, [] { return std::make_shared<tunnels::VersionOnlyStreamServer>(); },
        *parts.current_stream_tunnel, forever);
  });
  std::jthread stop_watcher(
      [&] { tunnels::RunStopWatcher(*parts.stop_signal, *parts.current_stream_tunnel, forever); });
  tunnels::RunSessionTunnelLoop(
      endpoint, [&] { return std::make_shared<session::ArmControlSessionService>(session_deps); }, forever);
}

}  // namespace server
