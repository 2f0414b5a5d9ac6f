#pragma once

// The members of a native record seen without their C++ types, so that a test can walk a record
// beside the introspection table of its C struct. The generated samples hand every member of a
// record to a MemberCollector in declaration order; what a member holds (element kind, single
// value, fixed array or sequence) is read off its C++ type here, not taken from the generator.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "rosidl/types.h"

namespace rosidl_samples {

enum class Element : uint8_t {
  kBool,
  kChar,
  kInt8,
  kUint8,
  kInt16,
  kUint16,
  kInt32,
  kUint32,
  kInt64,
  kUint64,
  kFloat,
  kDouble,
  kLongDouble,
  kString,
  kMessage,
};

enum class Shape : uint8_t { kSingle, kArray, kSequence };

// One member of one record. A single value counts as a container of one element.
struct NativeMember {
  std::string_view name;
  Element element;
  Shape shape;
  size_t array_size;  // of a fixed array
  void* address;      // the member in the record
  size_t (*size)(const void* member);
  void (*resize)(void* member, size_t n);  // sequences only
  // Bool, char and number elements, by value (long double holds every 64-bit integer exactly).
  long double (*read)(const void* member, size_t i);
  void (*write)(void* member, size_t i, long double value);
  // String elements as std::string*, message elements as types::Message*.
  void* (*at)(void* member, size_t i);
};

template <typename E>
constexpr Element ElementOf() {
  if constexpr (std::is_same_v<E, bool>) {
    return Element::kBool;
  } else if constexpr (std::is_same_v<E, char>) {
    return Element::kChar;
  } else if constexpr (std::is_same_v<E, int8_t>) {
    return Element::kInt8;
  } else if constexpr (std::is_same_v<E, uint8_t>) {
    return Element::kUint8;
  } else if constexpr (std::is_same_v<E, int16_t>) {
    return Element::kInt16;
  } else if constexpr (std::is_same_v<E, uint16_t>) {
    return Element::kUint16;
  } else if constexpr (std::is_same_v<E, int32_t>) {
    return Element::kInt32;
  } else if constexpr (std::is_same_v<E, uint32_t>) {
    return Element::kUint32;
  } else if constexpr (std::is_same_v<E, int64_t>) {
    return Element::kInt64;
  } else if constexpr (std::is_same_v<E, uint64_t>) {
    return Element::kUint64;
  } else if constexpr (std::is_same_v<E, float>) {
    return Element::kFloat;
  } else if constexpr (std::is_same_v<E, double>) {
    return Element::kDouble;
  } else if constexpr (std::is_same_v<E, long double>) {
    return Element::kLongDouble;
  } else if constexpr (std::is_same_v<E, std::string>) {
    return Element::kString;
  } else {
    static_assert(std::is_same_v<E, types::Message>, "a member type that no ROS field maps to");
    return Element::kMessage;
  }
}

// Element access of a single value, a fixed array and a sequence.
template <typename T>
struct Container {
  using Value = T;
  static constexpr Shape kShape = Shape::kSingle;
  static constexpr size_t kArraySize = 0;
  static size_t Size(const T&) { return 1; }
  static decltype(auto) At(auto& c, size_t) { return (c); }
};

template <typename T, size_t N>
struct Container<std::array<T, N>> {
  using Value = T;
  static constexpr Shape kShape = Shape::kArray;
  static constexpr size_t kArraySize = N;
  static size_t Size(const std::array<T, N>&) { return N; }
  static decltype(auto) At(auto& c, size_t i) { return (c[i]); }
};

template <typename T>
struct Container<std::vector<T>> {
  using Value = T;
  static constexpr Shape kShape = Shape::kSequence;
  static constexpr size_t kArraySize = 0;
  static size_t Size(const std::vector<T>& c) { return c.size(); }
  static decltype(auto) At(auto& c, size_t i) { return (c[i]); }  // std::vector<bool>: a proxy
};

class MemberCollector {
 public:
  template <typename T>
  void Member(std::string_view name, T& value) {
    using A = Container<T>;
    using V = typename A::Value;
    // Records enter as their types::Message base.
    using E = std::conditional_t<std::is_base_of_v<types::Message, V>, types::Message, V>;
    NativeMember m{};
    m.name = name;
    m.element = ElementOf<E>();
    m.shape = A::kShape;
    m.array_size = A::kArraySize;
    m.address = &value;
    m.size = [](const void* p) { return A::Size(*static_cast<const T*>(p)); };
    if constexpr (A::kShape == Shape::kSequence) {
      m.resize = [](void* p, size_t n) { static_cast<T*>(p)->resize(n); };
    }
    if constexpr (std::is_arithmetic_v<E>) {
      m.read = [](const void* p, size_t i) {
        return static_cast<long double>(A::At(*static_cast<const T*>(p), i));
      };
      m.write = [](void* p, size_t i, long double v) { A::At(*static_cast<T*>(p), i) = static_cast<E>(v); };
    } else {
      m.at = [](void* p, size_t i) -> void* { return static_cast<E*>(&A::At(*static_cast<T*>(p), i)); };
    }
    members.push_back(m);
  }

  std::vector<NativeMember> members;
};

}  // namespace rosidl_samples
