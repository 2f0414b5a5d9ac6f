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

// One bidi stream of DirectEcho on `stub`: each RoundTrip writes `payload` and reads its echo.
class DirectStream {
 public:
  DirectStream(grpctunnel::v1::TunnelService::Stub& stub, const std::string& payload);
  // Half-closes the stream and collects its status.
  ~DirectStream();
  DirectStream(const DirectStream&) = delete;
  DirectStream& operator=(const DirectStream&) = delete;

  // False once the stream has failed.
  bool RoundTrip();

 private:
  grpc::ClientContext cc_;
  std::unique_ptr<grpc::ClientReaderWriter<grpctunnel::v1::ClientToServer, grpctunnel::v1::ServerToClient>>
      stream_;
  grpctunnel::v1::ClientToServer out_;
  grpctunnel::v1::ServerToClient in_;
};

}  // namespace benchsupport
