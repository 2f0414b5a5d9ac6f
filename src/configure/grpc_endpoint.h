#pragma once

#include <grpcpp/channel.h>
#include <grpcpp/security/credentials.h>

#include <memory>
#include <string>
#include <tuple>

#include "core/status.h"

namespace configure {

// TLS credentials trusting the roots in the CA bundle named by the setting ARMCTL_CA_FILE (default
// "/etc/ssl/certs/ca-certificates.crt"). Fails with "unable to load ca-certificates: <cause>" when
// the bundle cannot be read or holds no certificate.
[[nodiscard]] core::Result<std::shared_ptr<grpc::ChannelCredentials>> LoadTlsCredentials();

// One endpoint of the environment file.
struct GrpcEndpoint {
  std::string Url;  // a gRPC target
  bool IsSecure = false;

  // A channel to Url, not yet connected: TLS with the CA bundle's roots when IsSecure, plaintext
  // otherwise. Errors: "unable to load ca-certificates: ..." and "failed to dial gRPC server: ...".
  [[nodiscard]] core::Result<std::shared_ptr<grpc::Channel>> GetGrpcConnection() const;

  // The same transport, with client keepalive (a ping after 5 s without activity, 1 s for its
  // answer, also while no call is open), connected before it returns: blocks without a time limit
  // until the channel is ready. Fails with "failed to dial gRPC server: ..." only when the channel
  // shuts down.
  [[nodiscard]] core::Result<std::shared_ptr<grpc::Channel>> GetGrpcConnectionWithKeepalive() const;

  friend bool operator==(const GrpcEndpoint&, const GrpcEndpoint&) = default;
};

// Record fields for log texts, in declaration order.
inline auto LogFields(const GrpcEndpoint& e) { return std::tie(e.Url, e.IsSecure); }

}  // namespace configure
