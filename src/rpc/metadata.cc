/*
 * Keeps incoming and outgoing gRPC metadata as context values under two fixed keys, and merges
 * metadata sets by appending values key by key.
 */
#include "rpc/metadata.h"

#include <utility>

namespace rpc {

namespace {

constexpr char kIncomingKey[] = "rpc.incoming-metadata";
constexpr char kOutgoingKey[] = "rpc.outgoing-metadata";

}  // namespace

void Merge(Metadata& into, const Metadata& more) {
  for (const auto& [key, values] : more) {
    auto& dst = into[key];
    // Existing values stay first: merging {a: [2]} into {a: [1]} gives {a: [1, 2]}.
    dst.insert(dst.end(), values.begin(), values.end());
  }
}

const Metadata* IncomingMetadata(const core::ContextPtr& ctx) { return ctx->ValueAs<Metadata>(kIncomingKey); }

core::ContextPtr WithIncomingMetadata(const core::ContextPtr& ctx, Metadata md) {
  return core::Context::WithValue(ctx, kIncomingKey, std::move(md));
}

Metadata OutgoingMetadata(const core::ContextPtr& ctx) {
  const Metadata* md = ctx->ValueAs<Metadata>(kOutgoingKey);
  // A context without outgoing metadata gives an empty set, so this never yields null, unlike
  // IncomingMetadata.
  return md == nullptr ? Metadata() : *md;
}

core::ContextPtr AppendToOutgoingContext(const core::ContextPtr& ctx, const Metadata& md) {
  // The nearest value holds the whole set, so a lookup needs only one value.
  Metadata merged = OutgoingMetadata(ctx);
  Merge(merged, md);
  return core::Context::WithValue(ctx, kOutgoingKey, std::move(merged));
}

}  // namespace rpc
