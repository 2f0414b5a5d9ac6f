#pragma once

#include <memory>

#include "armstate/shared_state.h"
#include "session/session_client.h"
#include "session/session_store.h"
#include "teleop/arm_bridge.h"
#include "tunnels/stop_signal.h"
#include "tunnels/tunnel_loops.h"

namespace server {

// The process-wide parts the served services share across tunnel attempts.
struct ProcessParts {
  // With the bridge's own shared state in `state`.
  static ProcessParts WithBridge(std::shared_ptr<teleop::ArmBridge> bridge);

  std::shared_ptr<session::SessionStore> sessions = std::make_shared<session::SessionStore>();
  // The ROS 2 bridge; without one the stream tunnel serves the version only.
  std::shared_ptr<teleop::ArmBridge> bridge;
  // The shared arm state: the bridge's record when there is a bridge.
  std::shared_ptr<armstate::SharedState> state = std::make_shared<armstate::SharedState>();
  std::shared_ptr<tunnels::StopSignal> stop_signal = std::make_shared<tunnels::StopSignal>();
  std::shared_ptr<tunnels::CancelHandle> current_stream_tunnel = std::make_shared<tunnels::CancelHandle>();
  // Made without connecting; the teleoperation stream asks for the client.
  std::shared_ptr<session::SessionClientProvider> session_client;
};

// Brings the robot online for good: the stream-tunnel loop and the stop watcher on threads of
// their own, the session-tunnel loop on this thread. `transport` opens each tunnel on its
// connection. Never returns.
void RunOnline(const ProcessParts& parts, const tunnels::OpenTunnelClient& transport);

}  // namespace server
