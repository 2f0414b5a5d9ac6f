/*
 * Bridges core statuses, contexts and metadata to gRPC for outgoing calls. ClientCall copies a
 * call context's deadline, metadata and wait-for-ready option into its own grpc::ClientContext,
 * and registers a callback that cancels the call when the context ends. After the call, StatusOf
 * maps gRPC's status back, preferring the context's own error.
 */
#include "rpc/grpc_client.h"

#include <chrono>
#include <string>
#include <utility>

namespace rpc {

core::Status FromGrpcStatus(const grpc::Status& status) {
  if (status.ok()) return {};
  const int code = static_cast<int>(status.error_code());
  // Codes 1 through kUnauthenticated are taken over by number. Zero and anything outside that
  // range become kUnknown, so a code of 99 becomes kUnknown.
  const auto c = code > 0 && code <= static_cast<int>(core::Code::kUnauthenticated)
                     ? static_cast<core::Code>(code)
                     : core::Code::kUnknown;
  return core::Error::Status(c, status.error_message());
}

grpc::Status ToGrpcStatus(const core::Status& status) {
  if (status.ok()) return grpc::Status::OK;
  return grpc::Status(static_cast<grpc::StatusCode>(status.code()), status.message());
}

Metadata FromGrpcMetadata(const std::multimap<grpc::string_ref, grpc::string_ref>& md) {
  Metadata out;
  for (const auto& [k, v] : md) out[std::string(k.data(), k.size())].emplace_back(v.data(), v.size());
  return out;
}

ClientCall::ClientCall(core::ContextPtr ctx, const CallOptions& options)
    : ClientCall(ctx, options, OutgoingMetadata(ctx)) {}

ClientCall::ClientCall(core::ContextPtr ctx, const CallOptions& options, const Metadata& metadata)
    : ctx_(std::move(ctx)), cc_(std::make_unique<grpc::ClientContext>()) {
  if (auto deadline = ctx_->Deadline()) {
    // The deadline is carried over as time remaining because core::Clock and the system clock may
    // differ: 2 s left on core::Clock becomes system now + 2 s.
    const auto left = *deadline - core::Clock::now();
    cc_->set_deadline(std::chrono::system_clock::now() +
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(left));
  }
  for (const auto& [key, values] : metadata) {
    for (const auto& v : values) cc_->AddMetadata(key, v);
  }
  cc_->set_wait_for_ready(options.wait_for_ready);
  grpc::ClientContext* cc = cc_.get();
  cancel_ = ctx_->OnDone([cc] { cc->TryCancel(); });
}

core::Status ClientCall::StatusOf(const grpc::Status& status) const {
  if (status.ok()) return {};
  // Only cancellation and deadline codes are replaced by the context's error. Another failure
  // keeps gRPC's own status even after the context has ended.
  if (auto err = ctx_->Err(); err && (status.error_code() == grpc::StatusCode::CANCELLED ||
                                      status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED)) {
    return core::Error::Status(err->code(), err->message());
  }
  // gRPC's copy of the context's deadline (converted to its own clock) may
  // fire a moment before the context's timer: it is still the context's
  // deadline that ended the call.
  constexpr auto kClockSlack = std::chrono::milliseconds(50);
  if (status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED && ctx_->Deadline() &&
      *ctx_->Deadline() <= core::Clock::now() + kClockSlack) {
    return core::Error::Status(core::Code::kDeadlineExceeded, core::DeadlineExceeded().message());
  }
  return FromGrpcStatus(status);
}

}  // namespace rpc
