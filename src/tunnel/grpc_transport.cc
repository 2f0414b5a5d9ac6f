#include "tunnel/grpc_transport.h"

#include <grpcpp/grpcpp.h>

#include <mutex>
#include <optional>
#include <utility>

#include "grpctunnel/v1/tunnel.grpc.pb.h"
#include "rpc/errors.h"
#include "rpc/grpc_client.h"

namespace grpctunnel {
namespace {

using Stream = grpc::ClientReaderWriter<v1::ServerToClient, v1::ClientToServer>;

class GrpcTransport : public FrameTransport {
 public:
  GrpcTransport(std::unique_ptr<rpc::ClientCall> call, std::unique_ptr<Stream> stream)
      : call_(std::move(call)), stream_(std::move(stream)) {}

  ~GrpcTransport() override {
    // Finish waits for the end of the call; cancelling first makes that immediate.
    call_->context()->TryCancel();
    Finish();
  }

  core::Result<rpc::Metadata> Header() override {
    stream_->WaitForInitialMetadata();
    // A cancelled call also "receives" its (empty) headers; the caller must
    // see the context's end instead.
    if (auto err = call_->call_context()->Err()) return core::Error::Status(err->code(), err->message());
    return rpc::FromGrpcMetadata(call_->context()->GetServerInitialMetadata());
  }

  core::Status Send(const v1::ServerToClient& frame) override {
    if (!stream_->Write(frame)) return rpc::EndOfStream();
    return {};
  }

  core::Status Recv(v1::ClientToServer* frame) override {
    if (stream_->Read(frame)) return {};
    const grpc::Status status = Finish();
    if (status.ok()) return rpc::EndOfStream();
    return call_->StatusOf(status);
  }

  core::Status CloseSend() override {
    if (!stream_->WritesDone()) return rpc::EndOfStream();
    return {};
  }

 private:
  // The call's final status; gRPC allows collecting it only once.
  grpc::Status Finish() {
    std::lock_guard lock(finish_mu_);
    if (!final_) final_ = stream_->Finish();
    return *final_;
  }

  std::unique_ptr<rpc::ClientCall> call_;
  std::unique_ptr<Stream> stream_;
  std::mutex finish_mu_;
  std::optional<grpc::Status> final_;
};

class GrpcTunnelClient : public TunnelClient {
 public:
  explicit GrpcTunnelClient(std::shared_ptr<grpc::Channel> channel)
      : stub_(v1::TunnelService::NewStub(std::move(channel))) {}

  core::Result<std::unique_ptr<FrameTransport>> OpenReverseTunnel(const core::ContextPtr& ctx,
                                                                  const rpc::Metadata& md) override {
    if (auto err = ctx->Err()) return core::Error::Status(err->code(), err->message());
    auto call = std::make_unique<rpc::ClientCall>(ctx, rpc::CallOptions{}, md);
    std::unique_ptr<Stream> stream = stub_->OpenReverseTunnel(call->context());
    if (!stream) return core::Error::Status(core::Code::kInternal, "cannot open the tunnel call");
    return std::unique_ptr<FrameTransport>(
        std::make_unique<GrpcTransport>(std::move(call), std::move(stream)));
  }

 private:
  std::unique_ptr<v1::TunnelService::Stub> stub_;
};

}  // namespace

std::shared_ptr<TunnelClient> NewGrpcTunnelClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_shared<GrpcTunnelClient>(std::move(channel));
}

}  // namespace grpctunnel
