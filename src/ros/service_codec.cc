/*
 * Encodes and decodes service samples as one CDR stream: a 16-byte header (client identity, then
 * sequence number) followed by the message body. Header and body decoding share one header reader.
 */
#include "ros/service_codec.h"

namespace ros {

namespace {

core::Status ReadHeader(cdr::Reader& r, ServiceHeader& h) {
  if (auto st = r.Start(); !st.ok()) return st;
  if (auto st = r.Get(h.client); !st.ok()) return st;
  return r.Get(h.sequence);
}

}  // namespace

core::Status EncodeServiceSample(const ServiceHeader& header, const MessageType& type, const void* body,
                                 std::vector<std::uint8_t>& out) {
  out.clear();
  cdr::Writer w(out);
  w.Start();
  w.Put(header.client);
  w.Put(header.sequence);
  if (auto st = type.Write(body, w); !st.ok()) return st;
  w.Finish();
  return {};
}

core::Result<ServiceHeader> DecodeServiceHeader(std::span<const std::uint8_t> sample) {
  cdr::Reader r(sample);
  ServiceHeader h;
  if (auto st = ReadHeader(r, h); !st.ok()) return st.error();
  return h;
}

core::Status DecodeServiceBody(std::span<const std::uint8_t> sample, const MessageType& type, void* body) {
  cdr::Reader r(sample);
  ServiceHeader h;
  // The header is read again here only to move the reader past it to the body.
  if (auto st = ReadHeader(r, h); !st.ok()) return st;
  return type.Read(r, body);
}

}  // namespace ros
