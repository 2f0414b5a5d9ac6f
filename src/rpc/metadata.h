#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/context.h"

namespace rpc {

// One gRPC metadata set: each key with its values in order. Keys are kept
// exactly as given; nothing here changes their letter case.
using Metadata = std::map<std::string, std::vector<std::string>>;

// Appends the values of `more` after the values already present under each key.
void Merge(Metadata& into, const Metadata& more);

// The request metadata of a call served here, or nullptr when the call
// carried none (which is not the same as an empty set).
const Metadata* IncomingMetadata(const core::ContextPtr& ctx);
core::ContextPtr WithIncomingMetadata(const core::ContextPtr& ctx, Metadata md);

// The metadata that calls made under `ctx` send as request metadata.
Metadata OutgoingMetadata(const core::ContextPtr& ctx);
// A child of `ctx` whose outgoing metadata has `md` appended.
core::ContextPtr AppendToOutgoingContext(const core::ContextPtr& ctx, const Metadata& md);

}  // namespace rpc
