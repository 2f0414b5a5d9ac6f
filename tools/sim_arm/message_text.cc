/*
 * Renders a ROS 2 C message as text by walking its rosidl introspection metadata. MessageText
 * starts AppendMessage at the top type, which prints each member as "name: value" inside braces,
 * reading it at its offset. AppendMember turns fixed arrays and sequences into bracketed lists,
 * using ElementSize as the stride. AppendValue prints one element and goes back into AppendMessage
 * for nested messages. A result looks like {x: 1, names: ["a"], pose: {...}}.
 */
#include "message_text.h"

#include <rosidl_runtime_c/string.h>
#include <rosidl_runtime_c/u16string.h>
#include <rosidl_typesupport_introspection_c/field_types.h>
#include <rosidl_typesupport_introspection_c/message_introspection.h>

#include <charconv>
#include <cstdint>
#include <cstring>

#include "ros/type_plan.h"
#include "log/format.h"
#include "rosidl/introspection.h"

namespace sim_arm {

namespace {

using Members = rosidl_typesupport_introspection_c__MessageMembers;
using Member = rosidl_typesupport_introspection_c__MessageMember;

// Every rosidl sequence is laid out like this.
struct AnySequence {
  // The layout assumed for rosidl sequence structs is element pointer, count in use, then
  // capacity; only data and size are read.
  void* data;
  std::size_t size;
  std::size_t capacity;
};

template <class T>
void AppendNumber(std::string& out, const void* p) {
  T v;
  // memcpy reads the value without needing p to be aligned for T.
  std::memcpy(&v, p, sizeof v);
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // A to_chars failure appends nothing; 64 bytes is enough for any of these types.
  out.append(buf, ec == std::errc() ? end : buf);
}

void AppendMessage(std::string& out, const Members* members, const void* message, int depth);

std::size_t ElementSize(const Member& m) {
  // Primitive sizes come from PrimitiveSize, and strings and nested messages use their struct
  // size. Any other type gets 0, which AppendMember prints as an empty list.
  if (const std::size_t size = ros::detail::PrimitiveSize(m.type_id_); size != 0) return size;
  switch (m.type_id_) {
    case rosidl_typesupport_introspection_c__ROS_TYPE_STRING:
      return sizeof(rosidl_runtime_c__String);
    case rosidl_typesupport_introspection_c__ROS_TYPE_WSTRING:
      return sizeof(rosidl_runtime_c__U16String);
    case rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE: {
      const Members* nested = types::MessageMembersOf(m.members_);
      return nested == nullptr ? 0 : nested->size_of_;
    }
    default:
      return 0;
  }
}

void AppendValue(std::string& out, const Member& m, const void* p, int depth) {
  switch (m.type_id_) {
    case rosidl_typesupport_introspection_c__ROS_TYPE_BOOLEAN:
      out += *static_cast<const bool*>(p) ? "true" : "false";
      return;
    case rosidl_typesupport_introspection_c__ROS_TYPE_OCTET:
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT8:
    // Chars and octets print as numbers, not as characters.
    case rosidl_typesupport_introspection_c__ROS_TYPE_CHAR:
      return AppendNumber<std::uint8_t>(out, p);
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT8:
      return AppendNumber<std::int8_t>(out, p);
    case rosidl_typesupport_introspection_c__ROS_TYPE_WCHAR:
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT16:
      return AppendNumber<std::uint16_t>(out, p);
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT16:
      return AppendNumber<std::int16_t>(out, p);
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT32:
      return AppendNumber<std::uint32_t>(out, p);
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT32:
      return AppendNumber<std::int32_t>(out, p);
    case rosidl_typesupport_introspection_c__ROS_TYPE_UINT64:
      return AppendNumber<std::uint64_t>(out, p);
    case rosidl_typesupport_introspection_c__ROS_TYPE_INT64:
      return AppendNumber<std::int64_t>(out, p);
    case rosidl_typesupport_introspection_c__ROS_TYPE_FLOAT:
      return AppendNumber<float>(out, p);
    case rosidl_typesupport_introspection_c__ROS_TYPE_DOUBLE:
      return AppendNumber<double>(out, p);
    case rosidl_typesupport_introspection_c__ROS_TYPE_STRING: {
      const auto* s = static_cast<const rosidl_runtime_c__String*>(p);
      // A null data pointer is printed as an empty quoted string.
      logging::AppendQuoted(out, s->data == nullptr ? std::string_view() : std::string_view(s->data, s->size));
      return;
    }
    case rosidl_typesupport_introspection_c__ROS_TYPE_WSTRING:
      out += "<wide text>";
      return;
    case rosidl_typesupport_introspection_c__ROS_TYPE_MESSAGE:
      return AppendMessage(out, types::MessageMembersOf(m.members_), p, depth + 1);
    default:
      out += "?";
  }
}

void AppendMember(std::string& out, const Member& m, const void* field, int depth) {
  if (!m.is_array_) return AppendValue(out, m, field, depth);
  const std::size_t step = ElementSize(m);
  const char* data;
  std::size_t count;
  // A fixed array (nonzero size, not an upper bound) lies inline in the message; bounded and
  // unbounded sequences are AnySequence structs.
  if (m.array_size_ != 0 && !m.is_upper_bound_) {
    data = static_cast<const char*>(field);
    count = m.array_size_;
  } else {
    const auto* seq = static_cast<const AnySequence*>(field);
    data = static_cast<const char*>(seq->data);
    // A sequence with no storage counts as empty, whatever its size field says.
    count = data == nullptr ? 0 : seq->size;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < count && step != 0; ++i) {
    if (i != 0) out += ", ";
    AppendValue(out, m, data + i * step, depth);
  }
  out.push_back(']');
}

void AppendMessage(std::string& out, const Members* members, const void* message, int depth) {
  // Unknown metadata, or nesting deeper than 32 levels, prints "{?}" and does not recurse further.
  if (members == nullptr || depth > 32) {
    out += "{?}";
    return;
  }
  out.push_back('{');
  for (std::uint32_t i = 0; i < members->member_count_; ++i) {
    const Member& m = members->members_[i];
    if (i != 0) out += ", ";
    out += m.name_;
    out += ": ";
    // Each member is read at its byte offset from the start of the message.
    AppendMember(out, m, static_cast<const char*>(message) + m.offset_, depth);
  }
  out.push_back('}');
}

}  // namespace

std::string MessageText(const rosidl_message_type_support_t* type_support, const void* message) {
  std::string out;
  AppendMessage(out, types::MessageMembersOf(type_support), message, 0);
  return out;
}

}  // namespace sim_arm
