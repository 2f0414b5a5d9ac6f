#pragma once

#include "tunnels/tunnel_loops.h"

namespace tunnels {

// The TunnelService client the server's loops use on each connection: the reverse tunnel on the
// generated TunnelService client stream.
OpenTunnelClient DefaultTunnelTransport();

}  // namespace tunnels
