#pragma once

#include <chrono>
#include <optional>

#include "rpc/metadata.h"

namespace grpctunnel {

// The call timeout that request metadata asks for with "grpc-timeout" (the
// last value: a decimal integer and one unit letter H, M, S, m, u or n).
// nullopt when the key is absent or its value malformed. The product of
// number and unit saturates at the range of a signed 64-bit nanosecond count.
std::optional<std::chrono::nanoseconds> TimeoutFromHeaders(const rpc::Metadata& md);

}  // namespace grpctunnel
