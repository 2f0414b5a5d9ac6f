/*
 * Supplies the default tunnel client factory, wrapping each dialled connection in a gRPC
 * reverse-tunnel client.
 */
#include "tunnels/tunnel_transport.h"

#include "tunnel/grpc_transport.h"

namespace tunnels {

OpenTunnelClient DefaultTunnelTransport() {
  return [](const std::shared_ptr<grpc::Channel>& conn) { return grpctunnel::NewGrpcTunnelClient(conn); };
}

}  // namespace tunnels
