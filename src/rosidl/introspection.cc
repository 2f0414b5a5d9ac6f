/*
 * Reaches the introspection member table behind a C type-support handle: a null handle, or one
 * with no implementation under the introspection identifier, gives null, and otherwise the found
 * handle's data pointer is the table.
 */
#include "rosidl/introspection.h"

#include <rosidl_typesupport_introspection_c/identifier.h>

namespace types {

const rosidl_typesupport_introspection_c__MessageMembers* MessageMembersOf(
    const rosidl_message_type_support_t* handle) {
  if (handle == nullptr) return nullptr;
  // The lookup by identifier is what makes a handle of another type support give null instead of a
  // table of the wrong kind.
  const auto* ts = get_message_typesupport_handle(handle, rosidl_typesupport_introspection_c__identifier);
  return ts == nullptr ? nullptr
                       : static_cast<const rosidl_typesupport_introspection_c__MessageMembers*>(ts->data);
}

const rosidl_typesupport_introspection_c__ServiceMembers* ServiceMembersOf(
    const rosidl_service_type_support_t* handle) {
  if (handle == nullptr) return nullptr;
  const auto* ts = get_service_typesupport_handle(handle, rosidl_typesupport_introspection_c__identifier);
  return ts == nullptr ? nullptr
                       : static_cast<const rosidl_typesupport_introspection_c__ServiceMembers*>(ts->data);
}

}  // namespace types
