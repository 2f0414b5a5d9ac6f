#include "tunnel/grpc_transport.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/proto_buffer_reader.h>
#include <grpcpp/support/sync_stream.h>

#include <mutex>
#include <optional>
#include <utility>

#include "grpctunnel/v1/tunnel.pb.h"
#include "rpc/errors.h"
#include "rpc/grpc_client.h"
#include "tunnel/protocol.h"

namespace grpctunnel {
namespace {

// Frames from the peer come in as raw messages and are parsed here: a message that is no frame
// must end the call at once. gRPC's own parsing would report it as the end of the stream, and
// collecting the final status then waits for the peer's next messages, which nobody reads.
using Stream = grpc::ClientReaderWriter<v1::ServerToClient, grpc::ByteBuffer>;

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

  // A window update written just before a reply goes out in one flush with it.
  core::Status SendFollowed(const v1::ServerToClient& frame) override {
    if (!stream_->Write(frame, grpc::WriteOptions().set_buffer_hint())) return rpc::EndOfStream();
    return {};
  }

  core::Status Recv(v1::ClientToServer* frame) override {
    grpc::ByteBuffer raw;
    if (stream_->Read(&raw)) {
      grpc::ProtoBufferReader reader(&raw);
      if (frame->ParseFromZeroCopyStream(&reader)) return {};
      call_->context()->TryCancel();
      Finish();
      return core::Error::Status(core::Code::kInternal, "tunnel frame does not parse");
    }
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
      : channel_(std::move(channel)),
        method_(kOpenReverseTunnelMethod, grpc::internal::RpcMethod::BIDI_STREAMING, channel_) {}

  core::Result<std::unique_ptr<FrameTransport>> OpenReverseTunnel(const core::ContextPtr& ctx,
                                                                  const rpc::Metadata& md) override {
    if (auto err = ctx->Err()) return core::Error::Status(err->code(), err->message());
    auto call = std::make_unique<rpc::ClientCall>(ctx, rpc::CallOptions{}, md);
    // What the generated stub does, with the responses left unparsed.
    std::unique_ptr<Stream> stream(
        grpc::internal::ClientReaderWriterFactory<v1::ServerToClient, grpc::ByteBuffer>::Create(
            channel_.get(), method_, call->context()));
    if (!stream) return core::Error::Status(core::Code::kInternal, "cannot open the tunnel call");
    return std::unique_ptr<FrameTransport>(
        std::make_unique<GrpcTransport>(std::move(call), std::move(stream)));
  }

 private:
  const std::shared_ptr<grpc::Channel> channel_;
  const grpc::internal::RpcMethod method_;
};

}  // namespace

std::shared_ptr<TunnelClient> NewGrpcTunnelClient(std::shared_ptr<grpc::Channel> channel) {
  return std::make_shared<GrpcTunnelClient>(std::move(channel));
}

}  // namespace grpctunnel
