#include "tunnels/tunnel_transport.h"

#include <memory>

namespace tunnels {

namespace {

class NoTransport final : public grpctunnel::TunnelClient {
 public:
  core::Result<std::unique_ptr<grpctunnel::FrameTransport>> OpenReverseTunnel(const core::ContextPtr&,
                                                                              const rpc::Metadata&) override {
    return core::Error::Status(core::Code::kUnimplemented, "tunnel transport not built in");
  }
};

}  // namespace

OpenTunnelClient DefaultTunnelTransport() {
  return [](const std::shared_ptr<grpc::Channel>&) { return std::make_shared<NoTransport>(); };
}

}  // namespace tunnels
