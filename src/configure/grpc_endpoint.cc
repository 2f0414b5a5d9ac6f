/*
 * Opens gRPC channels for configured endpoints: CredentialsFor picks plaintext or TLS credentials,
 * Dial builds the channel, and the two GrpcEndpoint methods differ in keepalive and in waiting for
 * readiness.
 */
#include "configure/grpc_endpoint.h"

#include <grpcpp/create_channel.h>

#include <optional>

#include "channel/channel.h"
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
                                                  const std::optional<channel::Keepalive>& keepalive) {
  auto credentials = CredentialsFor(secure);
  if (!credentials.ok()) return credentials.error();
  std::shared_ptr<grpc::Channel> ch =
      keepalive ? channel::NewChannel(url, *credentials, *keepalive) : grpc::CreateChannel(url, *credentials);
  if (ch == nullptr) return core::Error::Plain("failed to dial gRPC server: channel not created");
  return ch;
}

}  // namespace

core::Result<std::shared_ptr<grpc::ChannelCredentials>> LoadTlsCredentials() {
  auto credentials = channel::TlsCredentialsFromCaFile(settings::Value(settings::kCaFile));
  if (!credentials.ok()) return CaError(credentials.error());
  return credentials;
}

core::Result<std::shared_ptr<grpc::Channel>> GrpcEndpoint::GetGrpcConnection() const {
  return Dial(Url, IsSecure, std::nullopt);
}

core::Result<std::shared_ptr<grpc::Channel>> GrpcEndpoint::GetGrpcConnectionWithKeepalive() const {
  using namespace std::chrono_literals;
  auto ch = Dial(Url, IsSecure, channel::Keepalive{5s, 1s});
  if (!ch.ok()) return ch;
  // Background never ends, so this wait has no time limit.
  if (auto st = channel::WaitForReady(**ch, core::Context::Background()); !st.ok()) {
    // Wrapping keeps the wait's error reachable as the cause.
    return core::Error::Wrap("failed to dial gRPC server: " + st.message(), st.error());
  }
  return ch;
}

}  // namespace configure
