/*
 * Keeps the served call's transport stream in the call context under a key of its own, and gives
 * unary handlers context-level access to that stream. WithServerTransportStream stores a shared
 * pointer, so the context keeps the stream alive. ServerTransportStreamFromContext reads it back
 * as a raw pointer. SetHeader, SendHeader, SetTrailer and Method each look the stream up first;
 * without one they answer INTERNAL, or nothing in Method's case.
 */
#include "rpc/server_stream.h"

#include <utility>

namespace rpc {

namespace {

constexpr char kStreamKey[] = "rpc.server-transport-stream";

core::Error NoStream() {
  return core::Error::Status(core::Code::kInternal, "failed to fetch the stream from the context");
}

}  // namespace

core::ContextPtr WithServerTransportStream(const core::ContextPtr& ctx,
                                           std::shared_ptr<ServerTransportStream> stream) {
  return core::Context::WithValue(ctx, kStreamKey, std::move(stream));
}

ServerTransportStream* ServerTransportStreamFromContext(const core::ContextPtr& ctx) {
  // The lookup names the exact type the setter stored, std::shared_ptr<ServerTransportStream>.
  const auto* s = ctx->ValueAs<std::shared_ptr<ServerTransportStream>>(kStreamKey);
  // The raw pointer stays valid only while a context holding the shared pointer lives.
  return s == nullptr ? nullptr : s->get();
}

core::Status SetHeader(const core::ContextPtr& ctx, const Metadata& md) {
  auto* s = ServerTransportStreamFromContext(ctx);
  return s == nullptr ? core::Status(NoStream()) : s->SetHeader(md);
}

core::Status SendHeader(const core::ContextPtr& ctx, const Metadata& md) {
  auto* s = ServerTransportStreamFromContext(ctx);
  return s == nullptr ? core::Status(NoStream()) : s->SendHeader(md);
}

core::Status SetTrailer(const core::ContextPtr& ctx, const Metadata& md) {
  auto* s = ServerTransportStreamFromContext(ctx);
  return s == nullptr ? core::Status(NoStream()) : s->SetTrailer(md);
}

std::optional<std::string> Method(const core::ContextPtr& ctx) {
  auto* s = ServerTransportStreamFromContext(ctx);
  if (s == nullptr) return std::nullopt;
  return s->Method();
}

}  // namespace rpc
