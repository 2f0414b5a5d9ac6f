/*
 * Provides the direct echo yardstick: DirectEcho answers each request frame with a response frame
 * carrying the same bytes, StartEchoServer serves it over TLS on a port gRPC picks, and
 * DirectStream keeps one client stream open for repeated round trips.
 */
#include "direct_echo.h"

namespace benchsupport {

namespace v1 = grpctunnel::v1;

grpc::Status DirectEcho::OpenTunnel(
    grpc::ServerContext*, grpc::ServerReaderWriter<v1::ServerToClient, v1::ClientToServer>* stream) {
  v1::ClientToServer in;
  v1::ServerToClient out;
  // Ends when the client half-closes or the stream fails.
  while (stream->Read(&in)) {
    out.set_more_response_data(std::move(*in.mutable_more_request_data()));
    if (!stream->Write(out)) break;
  }
  return grpc::Status::OK;
}

std::unique_ptr<EchoServer> StartEchoServer(const std::string& cert_pem, const std::string& key_pem) {
  auto echo = std::make_unique<EchoServer>();
  grpc::SslServerCredentialsOptions ssl;
  ssl.pem_key_cert_pairs.push_back({key_pem, cert_pem});
  grpc::ServerBuilder builder;
  // Port 0 lets gRPC choose; the port stays 0 when binding fails.
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(ssl), &echo->port);
  builder.RegisterService(&echo->service);
  echo->server = builder.BuildAndStart();
  if (!echo->server || echo->port == 0) return nullptr;
  return echo;
}

DirectStream::DirectStream(v1::TunnelService::Stub& stub, const std::string& payload)
    : stream_(stub.OpenTunnel(&cc_)) {
  out_.set_more_request_data(payload);
}

DirectStream::~DirectStream() {
  // Half-closing first ends the server's read loop, so Finish can return.
  stream_->WritesDone();
  (void)stream_->Finish();
}

bool DirectStream::RoundTrip() { return stream_->Write(out_) && stream_->Read(&in_); }

}  // namespace benchsupport
