#pragma once

#include "grpctunnel/v1/tunnel.pb.h"
#include "rpc/metadata.h"

namespace grpctunnel {

// One key per entry, values unchanged, keys as they are.
rpc::Metadata FromProto(const v1::Metadata& md);
void ToProto(const rpc::Metadata& md, v1::Metadata* out);

}  // namespace grpctunnel
