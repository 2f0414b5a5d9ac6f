#pragma once

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/string_ref.h>

#include <map>
#include <memory>

#include "core/context.h"
#include "core/status.h"
#include "rpc/metadata.h"

namespace rpc {

// Options of one outgoing call.
struct CallOptions {
  // Wait for the connection to become ready instead of failing at once.
  bool wait_for_ready = false;
};

// gRPC statuses as errors and back; a plain error becomes UNKNOWN.
core::Status FromGrpcStatus(const grpc::Status& status);
grpc::Status ToGrpcStatus(const core::Status& status);

Metadata FromGrpcMetadata(const std::multimap<grpc::string_ref, grpc::string_ref>& md);

// A grpc::ClientContext bound to a call context: it carries the context's
// deadline and outgoing metadata, and the call is cancelled when the context
// ends. Keep it alive for the whole call.
class ClientCall {
 public:
  ClientCall(core::ContextPtr ctx, const CallOptions& options);
  // Sends `metadata` as the request metadata instead of the context's
  // outgoing metadata (for callers that have already put the two together).
  ClientCall(core::ContextPtr ctx, const CallOptions& options, const Metadata& metadata);
  ClientCall(const ClientCall&) = delete;
  ClientCall& operator=(const ClientCall&) = delete;

  grpc::ClientContext* context() { return cc_.get(); }
  const core::ContextPtr& call_context() const { return ctx_; }

  // The error of a failed call. When the call context has ended, the failure
  // is reported as the context's end ("context canceled" or "context deadline
  // exceeded", with the matching status code).
  core::Status StatusOf(const grpc::Status& status) const;

 private:
  core::ContextPtr ctx_;
  std::unique_ptr<grpc::ClientContext> cc_;
  core::Registration cancel_;  // after cc_: unregistered before the context goes
};

}  // namespace rpc
