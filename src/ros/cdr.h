#pragma once

// XCDR1 (classic CDR) primitives: the encoding every ROS 2 sample travels in on Cyclone DDS.
//
// A sample is a 4-byte encapsulation header followed by the payload. Every primitive is aligned to
// its own size (at most 8), counted from the start of the payload, not of the header. We always write
// little endian (header 00 01); we read either byte order, since a peer on another architecture may
// send big endian (header 00 00).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/status.h"

namespace ros::cdr {

inline constexpr std::size_t kHeaderSize = 4;
// Encapsulation identifiers (first two header bytes, big endian on the wire).
inline constexpr std::uint16_t kCdrBigEndian = 0x0000;
inline constexpr std::uint16_t kCdrLittleEndian = 0x0001;

// Appends an encoded sample to a byte vector. Start() writes the header; Finish() pads the sample
// to a multiple of 4 and records the padding in the header's option bits, as Cyclone's own writers
// do, so that a receiver knows the true end of the data.
class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

  void Start();
  void Finish();

  void Align(std::size_t n);
  template <typename T>
  void Put(T value) {
    static_assert(std::is_arithmetic_v<T>);
    Align(sizeof(T));
    PutRaw(&value, sizeof(T));
  }
  // `count` primitives of `size` bytes each, stored contiguously in host order.
  void PutArray(const void* data, std::size_t size, std::size_t count);
  void PutRaw(const void* data, std::size_t n);

  // Offset from the start of the payload.
  std::size_t position() const { return out_.size() - base_; }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t base_ = 0;  // index of the first payload byte
};

// Reads an encoded sample; every read checks the remaining length, so a short or corrupt sample
// yields an error, never a read past the end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> sample) : data_(sample) {}

  // Reads and checks the encapsulation header.
  core::Status Start();

  core::Status Align(std::size_t n);
  template <typename T>
  core::Status Get(T& value) {
    static_assert(std::is_arithmetic_v<T>);
    if (auto st = Align(sizeof(T)); !st.ok()) return st;
    if (auto st = GetRaw(&value, sizeof(T)); !st.ok()) return st;
    if constexpr (sizeof(T) > 1) {
      if (swap_) value = Swapped(value);
    }
    return {};
  }
  // `count` primitives of `size` bytes each into contiguous host-order storage.
  core::Status GetArray(void* data, std::size_t size, std::size_t count);
  core::Status GetRaw(void* data, std::size_t n);
  // Views the next `n` bytes without copying.
  core::Status View(std::size_t n, const std::uint8_t*& out);

  std::size_t remaining() const { return data_.size() - pos_; }

 private:
  template <typename T>
  static T Swapped(T v) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
    std::memcpy(&v, b, sizeof(T));
    return v;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::size_t base_ = kHeaderSize;
  bool swap_ = false;
};

// The error of a sample that ends early or holds an impossible value.
core::Error Corrupt(std::string what);

}  // namespace ros::cdr
