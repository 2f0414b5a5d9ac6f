/*
 * Keeps the session and stream reverse tunnels up. Each loop dials the endpoint, opens a reverse
 * tunnel server on the connection, and registers its service and reflection. It then serves with
 * the robot UUID and the service versions as outgoing metadata until the tunnel ends. Dialing,
 * tunnel opening, the UUID, the clock and sleeping all come from the endpoint. The stream loop
 * also stores a new cancel operation for each attempt in a CancelHandle, so a stop signal ends
 * that attempt only.
 */
#include "tunnels/tunnel_loops.h"

#include <algorithm>
#include <utility>

#include "channel/channel.h"
#include "hardware_info/hardware_info.h"
#include "log/log.h"
#include "rpc/metadata.h"
#include "settings/settings.h"
#include "tunnel/reverse_tunnel_server.h"
#include "tunnels/reflection_service.h"

namespace tunnels {

core::Result<std::shared_ptr<grpc::Channel>> DialTunnelEndpoint(const core::ContextPtr& life,
                                                                const std::string& target,
                                                                std::string_view tunnel) {
  using std::chrono::seconds;
  return channel::DialBlocking(life, target, settings::Value(settings::kCaFile),
                               channel::Keepalive{seconds(10), seconds(5)}, &channel::DialWarnings::Of(tunnel));
}

core::Result<hardware_info::Uuid> HardwareRobotUuid() {
  auto info = hardware_info::NewHardwareInfo();
  if (!info.ok()) return info.error();
  return info->GetUuid();
}

core::Clock::duration Backoff::Next() {
  const core::Clock::duration now = next_;
  // Returns the current delay and doubles the stored one, capped at kMax: starting from d, the
  // pauses are d, 2d, 4d and so on until they reach kMax.
  next_ = std::min(next_ * 2, kMax);
  return now;
}

AttemptResult RunTunnelAttempt(const TunnelEndpoint& endpoint, const TunnelService& service,
                               const core::ContextPtr& life, const core::ContextPtr& serve_ctx) {
  // Dialing waits on `life` only, not on `serve_ctx`.
  auto conn = endpoint.dial(life, endpoint.target, service.tunnel);
  if (!conn.ok()) return {conn.error()};
  log::Println(endpoint.target, "Connected");
  grpctunnel::ServerOptions options;
  // CreateStream refuses new calls with RESOURCE_EXHAUSTED once the writer's handled calls reach
  // this number.
  options.max_streams = static_cast<std::size_t>(settings::Count(settings::kTunnelMaxStreams));
  // Declared after the connection so that the server, and with it every handler, is gone before
  // the connection closes.
  std::unique_ptr<grpctunnel::ReverseTunnelServer> server =
      grpctunnel::NewReverseTunnelServer(endpoint.open_tunnel(*conn), options);

  VersionMap versions;
  service.register_service(*server, versions);
  // The versions are encoded before reflection is registered, and RegisterReflection does not
  // touch the map, so the "services" metadata lists only the tunnel's own service.
  auto services = EncodeVersions(versions);
  if (!services.ok()) return {services.error()};
  RegisterReflection(*server);

  auto robot = endpoint.robot_uuid();
  // A UUID failure returns after the server is built; the server is destroyed before the
  // connection, as its declaration order requires.
  if (!robot.ok()) return {robot.error()};

  const core::ContextPtr ctx =
      rpc::AppendToOutgoingContext(serve_ctx, {{"hostname", {robot->String()}}, {"services", {*services}}});
  service.log_serving(*robot);
  const core::Clock::time_point start = endpoint.now();
  grpctunnel::ReverseTunnelServer::ServeResult result = server->Serve(ctx);
  // The duration is measured with the endpoint's clock from just before Serve until it returns, so
  // dialing and setup are left out.
  return {result.status, result.started, result.calls, endpoint.now() - start};
}

namespace {

void Pause(const TunnelEndpoint& endpoint, const core::ContextPtr& life, core::Clock::duration d) {
  // An injected sleep replaces the wait on `life`.
  if (endpoint.sleep) {
    endpoint.sleep(d);
  } else {
    life->WaitFor(d);
  }
}

}  // namespace

void RunSessionTunnelLoop(
    const TunnelEndpoint& endpoint,
    const std::function<std::shared_ptr<cloud::ArmControlSessionServerServiceServer>()>& make_service,
    const core::ContextPtr& life) {
  const TunnelService service{
      .tunnel = kSessionTunnel,
      .register_service =
          [&](rpc::ServiceRegistrar& registrar, VersionMap& versions) {
            RegisterArmControlSessionServerServiceServer(registrar, versions, make_service());
          },
      .log_serving =
          [](const hardware_info::Uuid& robot) {
            log::Println("TunnelSessionServer Serving, robotId: ", robot);
          },
  };
  Backoff backoff;
  while (!life->Done()) {
    // The session loop serves with `life` itself, so only the end of `life` stops an attempt.
    AttemptResult result = RunTunnelAttempt(endpoint, service, life, life);
    if (!result.status.ok()) log::Errorln("TunnelServer error: ", result.status.error());
    // An endpoint that fails before serving (no CA bundle, a refused tunnel) is not hammered.
    if (result.EndpointServes()) {
      // Once the endpoint has served, the next failure starts again from the shortest delay.
      backoff.Reset();
    } else if (!life->Done()) {
      Pause(endpoint, life, backoff.Next());
    }
  }
}

void RunStreamTunnelLoop(
    const TunnelEndpoint& endpoint,
    const std::function<std::shared_ptr<cloud::ArmControlStreamServerServer>()>& make_service,
    CancelHandle& current, const core::ContextPtr& life) {
  const TunnelService service{
      .tunnel = kStreamTunnel,
      .register_service =
          [&](rpc::ServiceRegistrar& registrar, VersionMap& versions) {
            RegisterArmControlStreamServer(registrar, versions, make_service());
          },
      .log_serving = [](const hardware_info::Uuid&) { log::Println("TunnelStreamServer Serving"); },
  };
  Backoff backoff;
  while (!life->Done()) {
    // A cancelled context cannot be reused, so each attempt gets a fresh child of `life`. It is
    // created before dialing, so a stop signal that arrives during the connect still reaches this
    // attempt.
    auto [token, cancel] = core::Context::WithCancel(life);
    // This replaces the previous attempt's operation without calling it; that attempt has already
    // returned.
    current.Store(cancel);
    AttemptResult result = RunTunnelAttempt(endpoint, service, life, token);
    if (!result.status.ok()) log::Errorln("TunnelStreamServer error: ", result.status.error());
    if (result.EndpointServes()) {
      // The pause is skipped when the attempt's own token is done, which covers both a stop signal
      // and the end of `life`.
      backoff.Reset();
    } else if (!token->Done()) {
      // A stop signal (during the connect, say) is no failure of the endpoint: redial at once then.
      Pause(endpoint, life, backoff.Next());
    }
  }
}

}  // namespace tunnels
