#pragma once

#include <memory>

#include "armstate/shared_state.h"
#include "session/session_client.h"
#include "session/session_store.h"
#include "tunnels/stop_signal.h"
#include "tunnels/tunnel_loops.h"

namespace server {

// The process-wide parts the served services share across tunnel attempts.
struct ProcessParts {
  std::shared_ptr<session::SessionStore> sessions = std::make_shared<session::SessionStore>();
  // Until the ROS bridge owns it, the shared arm state lives here.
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
