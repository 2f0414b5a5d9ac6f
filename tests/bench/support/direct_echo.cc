#include "direct_echo.h"

#include <chrono>

namespace benchsupport {

namespace v1 = grpctunnel::v1;

grpc::Status DirectEcho::OpenTunnel(
    grpc::ServerContext*, grpc::ServerReaderWriter<v1::ServerToClient, v1::ClientToServer>* stream) {
  v1::ClientToServer in;
  v1::ServerToClient out;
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
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(ssl), &echo->port);
  builder.RegisterService(&echo->service);
  echo->server = builder.BuildAndStart();
  if (!echo->server || echo->port == 0) return nullptr;
  return echo;
}

std::vector<double> DirectPingPong(v1::TunnelService::Stub& stub, int n, const std::string& payload) {
  grpc::ClientContext cc;
  auto stream = stub.OpenTunnel(&cc);
  v1::ClientToServer out;
  out.set_more_request_data(payload);
  v1::ServerToClient in;
  std::vector<double> us;
  for (int i = 0; i < n; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!stream->Write(out) || !stream->Read(&in)) return {};
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  stream->WritesDone();
  (void)stream->Finish();
  return us;
}

}  // namespace benchsupport
