#pragma once

// Conversions between native strings and sequences and the C representation of ROS messages
// (`rosidl_runtime_c`). Every buffer put into a C struct comes from the C heap, so that the
// package's C destroy function releases it with the struct. C structs are passed by pointer,
// native values by reference.
//
// Conversions to C release a non-null buffer that the destination already holds before putting in
// their own: a C struct from a create function owns a buffer in every string, and a struct may be
// converted into any number of times. New sequence blocks are zeroed, so the elements filled in
// them hold nothing to release.

#include <rosidl_runtime_c/primitives_sequence.h>
#include <rosidl_runtime_c/string.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rosidl/types.h"

namespace primitives {

// Ends the process: the C heap could not supply a buffer.
[[noreturn]] void FatalAllocationFailure();

// `count` zeroed elements of `size` bytes from the C heap (count > 0); fatal on failure.
void* AllocateZeroed(size_t count, size_t size);

// Frees the string's buffer, leaving it empty (data null, size 0, capacity 0).
void ReleaseString(rosidl_runtime_c__String* str);

// `dst` receives a new buffer with the text's bytes and a terminating zero byte; size is the
// text's length in bytes and capacity one more.
void StringAsCStruct(rosidl_runtime_c__String* dst, std::string_view text);

// `dst` becomes exactly the `size` bytes at `data` (zero bytes included; the terminator is not
// looked for).
void StringAsNativeStruct(std::string& dst, const rosidl_runtime_c__String* src);

// Releases a primitive sequence's block, leaving it empty.
template <typename CSeq>
void ReleaseSequence(CSeq* seq) {
  std::free(seq->data);
  seq->data = nullptr;
  seq->size = 0;
  seq->capacity = 0;
}

// An empty source gives data null, size 0, capacity 0; otherwise a new block of exactly the
// source's length (size = capacity), elements copied in index order.
template <typename CSeq, typename T>
void PrimitiveSequenceToC(CSeq* dst, const std::vector<T>& src) {
  using CElem = std::remove_pointer_t<decltype(dst->data)>;
  ReleaseSequence(dst);
  if (src.empty()) return;
  auto* block = static_cast<CElem*>(AllocateZeroed(src.size(), sizeof(CElem)));
  for (size_t i = 0; i < src.size(); ++i) block[i] = static_cast<CElem>(src[i]);
  dst->data = block;
  dst->size = src.size();
  dst->capacity = src.size();
}

// A C size of 0 leaves `dst` as it was; otherwise `dst` is replaced by the `size` elements.
template <typename CSeq, typename T>
void PrimitiveSequenceToNative(std::vector<T>& dst, const CSeq* src) {
  if (src->size == 0) return;
  std::vector<T> out;
  out.reserve(src->size);
  for (size_t i = 0; i < src->size; ++i) out.push_back(static_cast<T>(src->data[i]));
  dst = std::move(out);
}

// Fixed-size arrays are embedded in the C struct and copied element by element.
template <typename CElem, typename T, size_t N>
void ArrayToC(CElem (&dst)[N], const std::array<T, N>& src) {
  for (size_t i = 0; i < N; ++i) dst[i] = static_cast<CElem>(src[i]);
}

template <typename CElem, typename T, size_t N>
void ArrayToNative(std::array<T, N>& dst, const CElem (&src)[N]) {
  for (size_t i = 0; i < N; ++i) dst[i] = static_cast<T>(src[i]);
}

// `string[]`: as the primitive sequences, each element through StringAsCStruct.
void String__Sequence_to_C(rosidl_runtime_c__String__Sequence* dst, const std::vector<std::string>& src);
void String__Sequence_to_Native(std::vector<std::string>& dst, const rosidl_runtime_c__String__Sequence* src);

// Sequences of messages, for the generated `<Type>__Sequence_to_C` / `_to_Native` of every message.
// `fini` is the package's `<type>__Sequence__fini`, which releases an earlier block with everything
// its elements hold; `to_c` and `to_native` are the element type's typed conversions.
template <typename CSeq, typename T, typename CElem>
void MessageSequenceToC(CSeq* dst, const std::vector<T>& src, void (*fini)(CSeq*),
                        void (*to_c)(CElem*, const T&)) {
  if (dst->data != nullptr) fini(dst);
  dst->data = nullptr;
  dst->size = 0;
  dst->capacity = 0;
  if (src.empty()) return;
  auto* block = static_cast<CElem*>(AllocateZeroed(src.size(), sizeof(CElem)));
  for (size_t i = 0; i < src.size(); ++i) to_c(&block[i], src[i]);
  dst->data = block;
  dst->size = src.size();
  dst->capacity = src.size();
}

template <typename CSeq, typename T, typename CElem>
void MessageSequenceToNative(std::vector<T>& dst, const CSeq* src, void (*to_native)(T&, const CElem*)) {
  if (src->size == 0) return;
  std::vector<T> out;
  out.reserve(src->size);
  for (size_t i = 0; i < src->size; ++i) {
    // Zero-valued rather than defaulted, so that a C size of 0 inside an element leaves that
    // sequence empty whatever its default.
    out.push_back(types::ZeroValuedOf<T>());
    to_native(out.back(), &src->data[i]);
  }
  dst = std::move(out);
}

// Named converters of every primitive element type, for example `Float64__Sequence_to_C`.
#define ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(NAME, C_NAME, NATIVE)                            \
  inline void NAME##__Sequence_to_C(rosidl_runtime_c__##C_NAME##__Sequence* dst,              \
                                    const std::vector<NATIVE>& src) {                         \
    PrimitiveSequenceToC(dst, src);                                                           \
  }                                                                                           \
  inline void NAME##__Sequence_to_Native(std::vector<NATIVE>& dst,                            \
                                         const rosidl_runtime_c__##C_NAME##__Sequence* src) { \
    PrimitiveSequenceToNative(dst, src);                                                      \
  }

ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Bool, boolean, bool)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Byte, octet, uint8_t)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Char, char, char)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Float32, float, float)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Float64, double, double)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(LongDouble, long_double, long double)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Int8, int8, int8_t)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Uint8, uint8, uint8_t)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Int16, int16, int16_t)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Uint16, uint16, uint16_t)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Int32, int32, int32_t)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Uint32, uint32, uint32_t)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Int64, int64, int64_t)
ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS(Uint64, uint64, uint64_t)

#undef ARMCTL_PRIMITIVE_SEQUENCE_CONVERTERS

}  // namespace primitives
