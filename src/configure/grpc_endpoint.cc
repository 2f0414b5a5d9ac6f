#include "configure/grpc_endpoint.h"

#include <grpc/support/time.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/support/channel_arguments.h>

#include "files/files.h"
#include "settings/settings.h"

namespace configure {
namespace {

core::Error CaError(const core::Error& cause) {
  return core::Error::Wrap("unable to load ca-certificates: " + cause.message(), cause);
}

core::Result<std::shared_ptr<grpc::ChannelCredentials>> CredentialsFor(bool secure) {
  if (!secure) return grpc::InsecureChannelCredentials();
  return LoadTlsCredentials();
}

core::Result<std::shared_ptr<grpc::Channel>> Dial(const std::string& url, bool secure,
                                                  const grpc::ChannelArguments& args) {
  auto credentials = CredentialsFor(secure);
  if (!credentials.ok()) return credentials.error();
  std::shared_ptr<grpc::Channel> channel = grpc::CreateCustomChannel(url, *credentials, args);
  if (channel == nullptr) return core::Error::Plain("failed to dial gRPC server: channel not created");
  return channel;
}

}  // namespace

core::Result<std::shared_ptr<grpc::ChannelCredentials>> LoadTlsCredentials() {
  const std::string path = settings::Value(settings::kCaFile);
  auto pem = files::ReadFile(path);
  if (!pem.ok()) return CaError(pem.error());
  if (pem->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return CaError(core::Error::Plain("no certificate found in " + path));
  }
  grpc::SslCredentialsOptions options;
  options.pem_root_certs = std::move(*pem);
  auto credentials = grpc::SslCredentials(options);
  if (credentials == nullptr) return CaError(core::Error::Plain("no usable certificate in " + path));
  return credentials;
}

core::Result<std::shared_ptr<grpc::Channel>> GrpcEndpoint::GetGrpcConnection() const {
  return Dial(Url, IsSecure, grpc::ChannelArguments());
}

core::Result<std::shared_ptr<grpc::Channel>> GrpcEndpoint::GetGrpcConnectionWithKeepalive() const {
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 5000);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 1000);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  // Keep pinging an idle connection; by default the client stops after two pings without data.
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  auto channel = Dial(Url, IsSecure, args);
  if (!channel.ok()) return channel;

  grpc_connectivity_state state = (*channel)->GetState(/*try_to_connect=*/true);
  while (state != GRPC_CHANNEL_READY) {
    if (state == GRPC_CHANNEL_SHUTDOWN)
      return core::Error::Plain("failed to dial gRPC server: channel shut down");
    // A failed attempt leaves the channel idle or in transient failure; ask for the next one.
    if (state == GRPC_CHANNEL_IDLE) (*channel)->GetState(/*try_to_connect=*/true);
    (*channel)->WaitForStateChange(state, gpr_inf_future(GPR_CLOCK_MONOTONIC));
    state = (*channel)->GetState(/*try_to_connect=*/true);
  }
  return channel;
}

}  // namespace configure
