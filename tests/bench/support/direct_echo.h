#pragma once

// The yardstick of the tunnelled benchmarks: a direct gRPC bidi stream on loopback TLS with the same
// frame types as the tunnel, each request frame answered by a response frame with the same bytes.

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>
#include <vector>

#include "grpctunnel/v1/tunnel.grpc.pb.h"

namespace benchsupport {

class DirectEcho : public grpctunnel::v1::TunnelService::Service {
  grpc::Status OpenTunnel(grpc::ServerContext*,
                          grpc::ServerReaderWriter<grpctunnel::v1::ServerToClient,
                                                   grpctunnel::v1::ClientToServer>* stream) override;
};

// DirectEcho served on 127.0.0.1 with the given PEM key pair, on a port of its own.
struct EchoServer {
  DirectEcho service;
  std::unique_ptr<grpc::Server> server;
  int port = 0;
};
// nullptr when the server cannot start.
std::unique_ptr<EchoServer> StartEchoServer(const std::string& cert_pem, const std::string& key_pem);

// `n` round trips of `payload` on one stream of `stub`, each in microseconds; empty when the stream
// fails.
std::vector<double> DirectPingPong(grpctunnel::v1::TunnelService::Stub& stub, int n,
                                   const std::string& payload);

}  // namespace benchsupport
