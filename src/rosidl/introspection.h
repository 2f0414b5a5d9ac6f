#pragma once

// Access to the introspection tables behind the C type-support handles. The
// `rosidl_typesupport_c__get_..._type_support_handle__...` getters of our interface packages
// return the `rosidl_typesupport_introspection_c` handles themselves, so the member tables of any
// registered type are reachable from its type support:
//
//   const auto* members = types::MessageMembersOf(ts);        // ts: a MessageTypeSupport
//   for (uint32_t i = 0; i < members->member_count_; ++i) { members->members_[i] ... }
//
// A nested message member's `members_` is again a handle; pass it to MessageMembersOf.

#include <rosidl_typesupport_introspection_c/message_introspection.h>
#include <rosidl_typesupport_introspection_c/service_introspection.h>

#include "rosidl/types.h"

namespace types {

// The member table of an introspection message handle, or null for a handle of another type
// support.
const rosidl_typesupport_introspection_c__MessageMembers* MessageMembersOf(
    const rosidl_message_type_support_t* handle);
const rosidl_typesupport_introspection_c__ServiceMembers* ServiceMembersOf(
    const rosidl_service_type_support_t* handle);

inline const rosidl_typesupport_introspection_c__MessageMembers* MessageMembersOf(
    const MessageTypeSupport& ts) {
  return MessageMembersOf(ts.TypeSupport());
}
inline const rosidl_typesupport_introspection_c__ServiceMembers* ServiceMembersOf(
    const ServiceTypeSupport& ts) {
  return ServiceMembersOf(ts.TypeSupport());
}

}  // namespace types
