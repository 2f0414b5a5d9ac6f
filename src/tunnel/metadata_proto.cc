/*
 * Converts call metadata between the wire message's per-key value lists and rpc::Metadata, keeping
 * each key's values in order.
 */
#include "tunnel/metadata_proto.h"

namespace grpctunnel {

rpc::Metadata FromProto(const v1::Metadata& md) {
  rpc::Metadata out;
  for (const auto& [key, values] : md.md()) out[key].assign(values.val().begin(), values.val().end());
  return out;
}

void ToProto(const rpc::Metadata& md, v1::Metadata* out) {
  // Clearing first means no key already in `out` survives the conversion.
  out->Clear();
  for (const auto& [key, values] : md) {
    auto& dst = (*out->mutable_md())[key];
    for (const auto& v : values) dst.add_val(v);
  }
}

}  // namespace grpctunnel
