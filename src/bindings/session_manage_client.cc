/*
 * gRPC client of session_manage.SessionManageService over the generated stub. Unary methods go
 * through Unary, which makes one ClientCall per call and turns a non-OK gRPC status into an error
 * via that call. UpdateSessionState wraps the stub's reader-writer in UpdateSessionStateStream.
 * That stream owns the call, caches the stream's final outcome after the first end, and cancels
 * and finishes the call if it is destroyed before Recv saw the end. The service description lists
 * methods with null handlers.
 */
#include "bindings/session_manage_client.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "cloud/session_manage.grpc.pb.h"
#include "rpc/errors.h"

namespace cloud {

namespace {

using session_manage::UpdateSessionStateReq;
using session_manage::UpdateSessionStateResp;

class UpdateSessionStateStream : public SessionManageService_UpdateSessionStateClient {
 public:
  UpdateSessionStateStream(
      std::unique_ptr<rpc::ClientCall> call,
      std::unique_ptr<grpc::ClientReaderWriter<UpdateSessionStateReq, UpdateSessionStateResp>> rw)
      : call_(std::move(call)), rw_(std::move(rw)) {}

  // If Recv never reached the end, the call is cancelled and then finished, so the stream is
  // closed before the reader-writer is released.
  ~UpdateSessionStateStream() override {
    if (!finished_) {
      call_->context()->TryCancel();
      (void)rw_->Finish();
    }
  }

  core::Status Send(const UpdateSessionStateReq& msg) override {
    // A failed Write means the call has ended; Recv reports how it ended.
    if (!rw_->Write(msg)) return rpc::EndOfStream();
    return {};
  }

  core::Result<UpdateSessionStateResp> Recv() override {
    // The lock serialises receivers and guards final_, so only one thread can call Finish.
    std::lock_guard lock(recv_mu_);
    // Once the end is known, every later Recv returns the same error without touching the stream.
    if (final_) return *final_;
    UpdateSessionStateResp resp;
    if (rw_->Read(&resp)) return resp;
    // Read returning false means no more messages, so Finish fetches the call's status.
    const grpc::Status status = rw_->Finish();
    finished_ = true;
    // An OK end becomes rpc::EndOfStream(); any other status is converted through the call, which
    // can report the context's own end.
    final_ = status.ok() ? rpc::EndOfStream() : call_->StatusOf(status).error();
    return *final_;
  }

  core::Status CloseSend() override {
    // WritesDone fails once the call has ended; in that case Recv gives the reason.
    if (!rw_->WritesDone()) return rpc::EndOfStream();
    return {};
  }

  core::Result<rpc::Metadata> Header() override {
    // This blocks until the server's initial metadata has arrived.
    rw_->WaitForInitialMetadata();
    return rpc::FromGrpcMetadata(call_->context()->GetServerInitialMetadata());
  }

  rpc::Metadata Trailer() override {
    // Trailing metadata exists only after Finish, so the trailer is empty before Recv has reported
    // the end.
    if (!finished_) return {};
    return rpc::FromGrpcMetadata(call_->context()->GetServerTrailingMetadata());
  }

  const core::ContextPtr& Context() const override { return call_->call_context(); }

 private:
  std::unique_ptr<rpc::ClientCall> call_;
  // rw_ is declared after call_ so that it is destroyed first, while the call's context still
  // exists.
  std::unique_ptr<grpc::ClientReaderWriter<UpdateSessionStateReq, UpdateSessionStateResp>> rw_;
  std::mutex recv_mu_;
  std::optional<core::Error> final_;
  // Atomic because Trailer reads it without taking recv_mu_.
  std::atomic<bool> finished_{false};
};

class Client : public SessionManageServiceClient {
 public:
  explicit Client(std::shared_ptr<grpc::Channel> conn)
      : stub_(session_manage::SessionManageService::NewStub(conn)) {}

  core::Result<session_manage::OpenSessionResp> OpenSession(const core::ContextPtr& ctx,
                                                            const session_manage::OpenSessionReq& req,
                                                            const rpc::CallOptions& opts) override {
    // The lambda captures req by reference, which holds because Unary runs it before returning.
    return Unary<session_manage::OpenSessionResp>(
        ctx, opts, [&](grpc::ClientContext* cc, auto* resp) { return stub_->OpenSession(cc, req, resp); });
  }

  core::Result<google::protobuf::Empty> CloseSession(const core::ContextPtr& ctx,
                                                     const session_manage::CloseSessionReq& req,
                                                     const rpc::CallOptions& opts) override {
    return Unary<google::protobuf::Empty>(
        ctx, opts, [&](grpc::ClientContext* cc, auto* resp) { return stub_->CloseSession(cc, req, resp); });
  }

  core::Result<session_manage::ListSessionResp> ListSession(const core::ContextPtr& ctx,
                                                            const session_manage::ListSessionReq& req,
                                                            const rpc::CallOptions& opts) override {
    return Unary<session_manage::ListSessionResp>(
        ctx, opts, [&](grpc::ClientContext* cc, auto* resp) { return stub_->ListSession(cc, req, resp); });
  }

  core::Result<std::unique_ptr<SessionManageService_UpdateSessionStateClient>> UpdateSessionState(
      const core::ContextPtr& ctx, const rpc::CallOptions& opts) override {
    // An already-ended context returns its code and message, and no call is opened.
    if (auto err = ctx->Err()) return core::Error::Status(err->code(), err->message());
    // The call is heap-allocated because it moves into the stream object and must live as long as
    // the stream does.
    auto call = std::make_unique<rpc::ClientCall>(ctx, opts);
    auto rw = stub_->UpdateSessionState(call->context());
    // A null reader-writer becomes an internal error, and the call is dropped.
    if (rw == nullptr) return core::Error::Status(core::Code::kInternal, "cannot open UpdateSessionState");
    return std::unique_ptr<SessionManageService_UpdateSessionStateClient>(
        std::make_unique<UpdateSessionStateStream>(std::move(call), std::move(rw)));
  }

 private:
  template <typename Resp, typename Invoke>
  core::Result<Resp> Unary(const core::ContextPtr& ctx, const rpc::CallOptions& opts, Invoke invoke) {
    // This call object lives only for the synchronous invocation below it.
    rpc::ClientCall call(ctx, opts);
    Resp resp;
    const grpc::Status status = invoke(call.context(), &resp);
    // A non-OK status is converted through the call object, and the response is discarded.
    if (!status.ok()) return call.StatusOf(status).error();
    return resp;
  }

  std::unique_ptr<session_manage::SessionManageService::Stub> stub_;
};

}  // namespace

std::unique_ptr<SessionManageServiceClient> NewSessionManageServiceClient(
    std::shared_ptr<grpc::Channel> conn) {
  return std::make_unique<Client>(std::move(conn));
}

const rpc::ServiceDesc& SessionManageService_ServiceDesc() {
  static const rpc::ServiceDesc desc = [] {
    rpc::ServiceDesc d;
    d.service_name = "session_manage.SessionManageService";
    d.methods = {{"OpenSession", nullptr}, {"CloseSession", nullptr}, {"ListSession", nullptr}};
    d.streams.push_back({"UpdateSessionState", nullptr, /*server_streams=*/true, /*client_streams=*/true});
    d.metadata = "cloud/session_manage.proto";
    return d;
  }();
  return desc;
}

}  // namespace cloud
