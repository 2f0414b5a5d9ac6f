/*
 * Implements the out-of-line parts of the CDR writer and reader. Writer appends to a caller-owned
 * vector, and Reader walks a span by position. Both keep base_ at the first payload byte so that
 * alignment is counted from there, and Start must run before any Put or Get. The reader decides
 * once, from the header, whether every multi-byte value needs its bytes reversed.
 */
#include "ros/cdr.h"

#include <algorithm>

namespace ros::cdr {

namespace {

constexpr bool kHostLittle = std::endian::native == std::endian::little;

// Reverses each of count consecutive elements of size bytes in place, turning an array from the
// sender's byte order into the host's.
void SwapEach(std::uint8_t* p, std::size_t size, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, p += size) std::reverse(p, p + size);
}

}  // namespace

core::Error Corrupt(std::string what) {
  return core::Error::Status(core::Code::kDataLoss, "corrupt sample: " + std::move(what));
}

void Writer::Start() {
  const std::uint8_t header[kHeaderSize] = {0x00, kHostLittle ? std::uint8_t{0x01} : std::uint8_t{0x00}, 0,
                                            0};
  out_.insert(out_.end(), header, header + kHeaderSize);
  base_ = out_.size();
}

void Writer::Finish() {
  // Pads the payload to a multiple of 4 and ORs the pad count into the last header byte. For
  // example, a 13-byte payload gets 3 zero bytes and a header ending in 03.
  const std::size_t pad = (4 - position() % 4) % 4;
  out_.insert(out_.end(), pad, 0);
  out_[base_ - 1] = static_cast<std::uint8_t>(out_[base_ - 1] | pad);
}

void Writer::Align(std::size_t n) {
  // The number of bytes needed to reach the next multiple of n: at offset 5 an 8-byte value gets 3
  // pad bytes, and at offset 8 it gets none.
  const std::size_t pad = (n - position() % n) % n;
  out_.insert(out_.end(), pad, 0);
}

void Writer::PutRaw(const void* data, std::size_t n) {
  if (n == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  out_.insert(out_.end(), p, p + n);
}

void Writer::PutArray(const void* data, std::size_t size, std::size_t count) {
  if (count == 0) return;
  Align(size);
  PutRaw(data, size * count);
}

core::Status Reader::Start() {
  if (data_.size() < kHeaderSize) return Corrupt("shorter than its encapsulation header");
  // The identifier is read big endian from the first two bytes. swap_ is set when the sample's
  // byte order differs from the host's.
  const std::uint16_t id = static_cast<std::uint16_t>(data_[0] << 8 | data_[1]);
  if (id == kCdrLittleEndian) {
    swap_ = !kHostLittle;
  } else if (id == kCdrBigEndian) {
    swap_ = kHostLittle;
  } else {
    return Corrupt("encapsulation " + std::to_string(id) + " is not plain CDR");
  }
  pos_ = kHeaderSize;
  base_ = kHeaderSize;
  return {};
}

core::Status Reader::Align(std::size_t n) {
  const std::size_t offset = pos_ - base_;
  const std::size_t pad = (n - offset % n) % n;
  if (pad > remaining()) return Corrupt("ends inside alignment padding");
  pos_ += pad;
  return {};
}

core::Status Reader::GetRaw(void* data, std::size_t n) {
  if (n > remaining()) return Corrupt("ends early");
  if (n != 0) std::memcpy(data, data_.data() + pos_, n);
  pos_ += n;
  return {};
}

// The pointer aims into the sample itself and is valid only as long as the storage behind the
// span.
core::Status Reader::View(std::size_t n, const std::uint8_t*& out) {
  if (n > remaining()) return Corrupt("ends early");
  out = data_.data() + pos_;
  pos_ += n;
  return {};
}

core::Status Reader::GetArray(void* data, std::size_t size, std::size_t count) {
  if (count == 0) return {};
  if (auto st = Align(size); !st.ok()) return st;
  // Checked by division so that a huge count from the wire cannot overflow the product.
  if (count > remaining() / size) return Corrupt("ends early");
  if (auto st = GetRaw(data, size * count); !st.ok()) return st;
  if (swap_ && size > 1) SwapEach(static_cast<std::uint8_t*>(data), size, count);
  return {};
}

}  // namespace ros::cdr
