/*
 * Implements Cyclone's serdata and sertype operation tables for a keyless type whose samples are
 * byte vectors. Application samples are RawSampleBuffer objects, and serdata are RawSerdata
 * holding a padded copy of the bytes plus their true size. Bytes enter a serdata from the network
 * through FromSer or FromSerIov, from a sample through FromSample, or directly through
 * NewRawSerdata. They leave through ToSer and ToSerRef for sending, or through ToSample and
 * RawBytes for reading.
 */
#include "ros/raw_sertype.h"

#include <dds/ddsi/q_radmin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace ros::detail {

namespace {

// What a writer may hand to dds_write() and what dds_read() fills: the encoded bytes.
struct RawSampleBuffer {
  std::vector<std::uint8_t> bytes;
};

struct RawSerdata : ddsi_serdata {
  // Padded to a multiple of 4: Cyclone may copy up to the next multiple of 4 past the size.
  std::vector<std::uint8_t> bytes;
  // The unpadded length; bytes.size() can exceed it by up to 3.
  std::uint32_t size = 0;
};

// Every serdata of this type is made here and deleted through Free.
RawSerdata* Make(const ddsi_sertype* type, ddsi_serdata_kind kind) {
  auto* d = new RawSerdata();
  ddsi_serdata_init(d, type, kind);
  return d;
}

void Allocate(RawSerdata* d, std::size_t size) {
  d->size = static_cast<std::uint32_t>(size);
  // Rounds up to a multiple of 4 and zero-fills: size 5 gives 8 bytes, and size 8 stays 8.
  d->bytes.assign((size + 3) & ~std::size_t{3}, 0);
}

bool EqKey(const ddsi_serdata*, const ddsi_serdata*) { return true; }  // keyless: one instance

std::uint32_t GetSize(const ddsi_serdata* d) { return static_cast<const RawSerdata*>(d)->size; }

// A sample from the network arrives as a chain of fragments that may overlap; each byte is copied
// from the first fragment that holds it.
ddsi_serdata* FromSer(const ddsi_sertype* type, ddsi_serdata_kind kind, const nn_rdata* frag,
                      std::size_t size) {
  RawSerdata* d = Make(type, kind);
  Allocate(d, size);
  // off counts the bytes filled so far. Example: fragments [0,100) and [80,150) with size 150 copy
  // bytes 0..99 from the first, then bytes 100..149 from the second, starting 20 bytes into its
  // payload.
  std::uint32_t off = 0;
  for (; frag != nullptr; frag = frag->nextfrag) {
    if (frag->maxp1 <= off || frag->min > off) continue;
    // Clamped to size so a fragment reaching past the sample cannot write beyond the buffer.
    const std::uint32_t end = std::min<std::uint32_t>(frag->maxp1, static_cast<std::uint32_t>(size));
    if (end <= off) continue;
    const unsigned char* payload = NN_RMSG_PAYLOADOFF(frag->rmsg, NN_RDATA_PAYLOAD_OFF(frag));
    std::memcpy(d->bytes.data() + off, payload + (off - frag->min), end - off);
    off = end;
  }
  return d;
}

ddsi_serdata* FromSerIov(const ddsi_sertype* type, ddsi_serdata_kind kind, ddsrt_msg_iovlen_t niov,
                         const ddsrt_iovec_t* iov, std::size_t size) {
  RawSerdata* d = Make(type, kind);
  Allocate(d, size);
  std::size_t off = 0;
  // Copies the iovecs in order and stops at size: bytes past size in the last iovec are dropped,
  // and a short total leaves Allocate's zeros.
  for (ddsrt_msg_iovlen_t i = 0; i < niov && off < size; ++i) {
    const std::size_t n = std::min<std::size_t>(iov[i].iov_len, size - off);
    std::memcpy(d->bytes.data() + off, iov[i].iov_base, n);
    off += n;
  }
  return d;
}

ddsi_serdata* FromKeyhash(const ddsi_sertype* type, const ddsi_keyhash*) { return Make(type, SDK_KEY); }

ddsi_serdata* FromSample(const ddsi_sertype* type, ddsi_serdata_kind kind, const void* sample) {
  RawSerdata* d = Make(type, kind);
  // Only data samples carry bytes; a key-kind serdata stays empty because the type has no key.
  if (kind == SDK_DATA) {
    const auto& bytes = static_cast<const RawSampleBuffer*>(sample)->bytes;
    Allocate(d, bytes.size());
    if (!bytes.empty()) std::memcpy(d->bytes.data(), bytes.data(), bytes.size());
  }
  return d;
}

void ToSer(const ddsi_serdata* d, std::size_t off, std::size_t sz, void* buf) {
  std::memcpy(buf, static_cast<const RawSerdata*>(d)->bytes.data() + off, sz);
}

ddsi_serdata* ToSerRef(const ddsi_serdata* d, std::size_t off, std::size_t sz, ddsrt_iovec_t* ref) {
  // The reference points into this serdata, so an extra reference keeps it alive until ToSerUnref
  // drops it.
  ref->iov_base = const_cast<std::uint8_t*>(static_cast<const RawSerdata*>(d)->bytes.data() + off);
  ref->iov_len = static_cast<ddsrt_iov_len_t>(sz);
  return ddsi_serdata_ref(d);
}

void ToSerUnref(ddsi_serdata* d, const ddsrt_iovec_t*) { ddsi_serdata_unref(d); }

bool ToSample(const ddsi_serdata* d, void* sample, void**, void*) {
  const auto* raw = static_cast<const RawSerdata*>(d);
  // Copies only the first size bytes, leaving the padding out of the sample.
  static_cast<RawSampleBuffer*>(sample)->bytes.assign(raw->bytes.begin(), raw->bytes.begin() + raw->size);
  return true;
}

// Cyclone keeps an untyped copy of an instance's key; a keyless type has nothing to keep.
ddsi_serdata* ToUntyped(const ddsi_serdata* d) {
  RawSerdata* u = Make(d->type, SDK_KEY);
  u->type = nullptr;
  return u;
}

bool UntypedToSample(const ddsi_sertype*, const ddsi_serdata*, void*, void**, void*) { return true; }

void Free(ddsi_serdata* d) { delete static_cast<RawSerdata*>(d); }

std::size_t Print(const ddsi_sertype*, const ddsi_serdata* d, char* buf, std::size_t size) {
  const int n = std::snprintf(buf, size, "(%u encoded bytes)", static_cast<const RawSerdata*>(d)->size);
  // A negative snprintf result becomes 0; otherwise the full length it would write is returned,
  // even when buf was too small.
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

void GetKeyhash(const ddsi_serdata*, ddsi_keyhash* buf, bool) { std::memset(buf, 0, sizeof(*buf)); }

// The order follows ddsi_serdata_ops' fields; the two shared-memory entries exist only in builds
// with DDS_HAS_SHM.
const ddsi_serdata_ops kSerdataOps = {
    EqKey,      GetSize,  FromSer,   FromSerIov,      FromKeyhash, FromSample, ToSer,      ToSerRef,
    ToSerUnref, ToSample, ToUntyped, UntypedToSample, Free,        Print,      GetKeyhash,
#ifdef DDS_HAS_SHM
    nullptr,    nullptr,
#endif
};

void SertypeFree(ddsi_sertype* type) { FreeRawSertype(type); }

void ZeroSamples(const ddsi_sertype*, void* samples, std::size_t count) {
  auto* s = static_cast<RawSampleBuffer*>(samples);
  for (std::size_t i = 0; i < count; ++i) s[i].bytes.clear();
}

// Moves the first min(oldcount, count) buffers into a new array and frees the old one. Each of
// ptrs then points at the new elements, so ptrs[0] is the array that FreeSamples deletes.
void ReallocSamples(void** ptrs, const ddsi_sertype*, void* old, std::size_t oldcount, std::size_t count) {
  auto* grown = new RawSampleBuffer[count];
  auto* previous = static_cast<RawSampleBuffer*>(old);
  for (std::size_t i = 0; i < std::min(oldcount, count); ++i) grown[i] = std::move(previous[i]);
  delete[] previous;
  for (std::size_t i = 0; i < count; ++i) ptrs[i] = &grown[i];
}

void FreeSamples(const ddsi_sertype*, void** ptrs, std::size_t count, dds_free_op_t op) {
  if (count == 0) return;
  // With DDS_FREE_ALL_BIT the whole array from ReallocSamples is deleted; otherwise the buffers
  // stay allocated and are only emptied.
  if (op & DDS_FREE_ALL_BIT) {
    delete[] static_cast<RawSampleBuffer*>(ptrs[0]);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) static_cast<RawSampleBuffer*>(ptrs[i])->bytes.clear();
}

// Two raw types with the same name are interchangeable.
bool SertypeEqual(const ddsi_sertype*, const ddsi_sertype*) { return true; }
std::uint32_t SertypeHash(const ddsi_sertype*) { return 0; }

std::size_t SerializedSize(const ddsi_sertype*, const void* sample) {
  return static_cast<const RawSampleBuffer*>(sample)->bytes.size();
}

// Fails when dst is smaller than the sample; an empty sample succeeds without copying.
bool SerializeInto(const ddsi_sertype*, const void* sample, void* dst, std::size_t dst_size) {
  const auto& bytes = static_cast<const RawSampleBuffer*>(sample)->bytes;
  if (bytes.size() > dst_size) return false;
  if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
  return true;
}

const ddsi_sertype_ops kSertypeOps = {
    ddsi_sertype_v0, nullptr, SertypeFree, ZeroSamples, ReallocSamples, FreeSamples,    SertypeEqual,
    SertypeHash,     nullptr, nullptr,     nullptr,     nullptr,        SerializedSize, SerializeInto,
};

}  // namespace

ddsi_sertype* NewRawSertype(const std::string& dds_type_name) {
  auto* type = new ddsi_sertype();
  ddsi_sertype_init_flags(type, dds_type_name.c_str(), &kSertypeOps, &kSerdataOps,
                          DDSI_SERTYPE_FLAG_TOPICKIND_NO_KEY);
  // Only XCDR1 is allowed, matching the data representation that ToDds sets on readers and
  // writers.
  type->allowed_data_representation = DDS_DATA_REPRESENTATION_FLAG_XCDR1;
  return type;
}

void FreeRawSertype(ddsi_sertype* type) {
  ddsi_sertype_fini(type);
  delete type;
}

ddsi_serdata* NewRawSerdata(const ddsi_sertype* type, std::vector<std::uint8_t>&& bytes) {
  RawSerdata* d = Make(type, SDK_DATA);
  d->size = static_cast<std::uint32_t>(bytes.size());
  d->bytes = std::move(bytes);
  // Pads after the move: a 6-byte vector grows to 8 zero-filled bytes while size stays 6.
  d->bytes.resize((d->size + 3) & ~std::uint32_t{3}, 0);
  return d;
}

std::span<const std::uint8_t> RawBytes(const ddsi_serdata* data) {
  const auto* raw = static_cast<const RawSerdata*>(data);
  // The span stops at size, so the padding is never exposed.
  return {raw->bytes.data(), raw->size};
}

}  // namespace ros::detail
