#pragma once

#include "tunnels/tunnel_loops.h"

namespace tunnels {

// The TunnelService client the server's loops use on each connection. Until the gRPC transport
// is built in, every tunnel it opens fails with UNIMPLEMENTED, so the loops back off and retry.
OpenTunnelClient DefaultTunnelTransport();

}  // namespace tunnels
