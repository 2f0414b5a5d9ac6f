/*
 * Holds the out-of-line string conversions and the allocation failure path that the C message
 * conversions share, with buffers taken from the C heap; a failed allocation ends the process at
 * once, so no conversion ever returns with a half-filled struct.
 */
#include "rosidl/primitives.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace primitives {

void FatalAllocationFailure() {
  static constexpr char kText[] = "fatal: C allocation failed while converting a ROS message\n";
  // Flushes stdio first because _exit below skips that, and writes the text with write so that
  // reporting needs no further allocation.
  std::fflush(nullptr);
  (void)!write(STDERR_FILENO, kText, sizeof(kText) - 1);
  _exit(1);
}

void* AllocateZeroed(size_t count, size_t size) {
  void* block = std::calloc(count, size);
  if (block == nullptr) FatalAllocationFailure();
  return block;
}

void ReleaseString(rosidl_runtime_c__String* str) {
  std::free(str->data);
  str->data = nullptr;
  str->size = 0;
  str->capacity = 0;
}

void StringAsCStruct(rosidl_runtime_c__String* dst, std::string_view text) {
  ReleaseString(dst);
  // One byte more than the text for the terminating zero: "abc" gives size 3 and capacity 4.
  auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
  if (buffer == nullptr) FatalAllocationFailure();
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  dst->data = buffer;
  dst->size = text.size();
  dst->capacity = text.size() + 1;
}

void StringAsNativeStruct(std::string& dst, const rosidl_runtime_c__String* src) {
  // A size of 0 clears `dst` without reading `data`, which may then be null.
  if (src->size == 0) {
    dst.clear();
    return;
  }
  dst.assign(src->data, src->size);
}

void String__Sequence_to_C(rosidl_runtime_c__String__Sequence* dst, const std::vector<std::string>& src) {
  if (dst->data != nullptr) {
    // Every element up to capacity is released, not just up to size.
    for (size_t i = 0; i < dst->capacity; ++i) ReleaseString(&dst->data[i]);
  }
  ReleaseSequence(dst);
  if (src.empty()) return;
  auto* block =
      static_cast<rosidl_runtime_c__String*>(AllocateZeroed(src.size(), sizeof(rosidl_runtime_c__String)));
  for (size_t i = 0; i < src.size(); ++i) StringAsCStruct(&block[i], src[i]);
  dst->data = block;
  dst->size = src.size();
  dst->capacity = src.size();
}

void String__Sequence_to_Native(std::vector<std::string>& dst,
                                const rosidl_runtime_c__String__Sequence* src) {
  // A C size of 0 leaves `dst` as it was, as the primitive sequences do.
  if (src->size == 0) return;
  std::vector<std::string> out(src->size);
  for (size_t i = 0; i < src->size; ++i) StringAsNativeStruct(out[i], &src->data[i]);
  dst = std::move(out);
}

}  // namespace primitives
