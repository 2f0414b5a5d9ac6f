#pragma once

// Internal: the introspection tables of a message, checked and flattened once into what encoding
// and decoding need, so that a malformed table fails when the type is resolved rather than while a
// sample is on its way.

#include <rosidl_typesupport_introspection_c/message_introspection.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"

namespace ros::detail {

// Size in C memory and fewest encoded bytes of one primitive field kind; 0 for
// kinds that are not primitives (strings, messages).
std::size_t PrimitiveSize(std::uint8_t type);

struct Plan;

enum class Shape : std::uint8_t { kSingle, kArray, kSequence };

// The memory layout every rosidl C sequence shares.
struct Sequence {
  void* data;
  std::size_t size;
  std::size_t capacity;
};

struct Field {
  std::string name;
  std::uint8_t type = 0;  // rosidl_typesupport_introspection_c field type id
  std::uint32_t offset = 0;
  Shape shape = Shape::kSingle;
  std::size_t count = 0;             // array length, or sequence bound (0: unbounded)
  std::size_t string_bound = 0;      // 0: unbounded
  std::size_t element_size = 0;      // in C memory
  std::size_t element_min_wire = 0;  // fewest encoded bytes an element can take
  const Plan* nested = nullptr;
  bool (*resize)(void*, std::size_t) = nullptr;
};

struct Plan {
  const rosidl_typesupport_introspection_c__MessageMembers* members = nullptr;
  std::string ros_name;  // pkg/msg/Name
  std::string dds_name;  // pkg::msg::dds_::Name_
  std::size_t size_of = 0;
  std::vector<Field> fields;
  std::size_t min_wire = 0;
};

// The plan of a member table; plans live as long as the process (type supports are static data).
core::Result<const Plan*> PlanFor(const rosidl_typesupport_introspection_c__MessageMembers* members);

// The member table behind a message handle, if it is (or dispatches to) introspection C.
const rosidl_typesupport_introspection_c__MessageMembers* IntrospectionMembers(
    const rosidl_message_type_support_t* handle);

}  // namespace ros::detail
