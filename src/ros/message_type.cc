/*
 * Turns introspection C type-support handles into MessageType and ServiceType values and manages C
 * message memory for them. A MessageType holds only a pointer to the plan from detail::PlanFor, so
 * copies are cheap, and two copies compare equal when they share a plan. Names, the member table
 * and size_of are all read from that plan. A ServiceType builds its two message types from the
 * request and response tables and derives its ROS name from the service namespace.
 */
#include "ros/message_type.h"

#include <rosidl_runtime_c/message_initialization.h>
#include <rosidl_typesupport_introspection_c/identifier.h>

#include <cstdlib>
#include <cstring>

#include "ros/type_plan.h"

namespace ros {

core::Result<MessageType> MessageType::FromTypeSupport(const rosidl_message_type_support_t* type_support) {
  const auto* members = detail::IntrospectionMembers(type_support);
  if (members == nullptr) {
    return core::Error::Status(core::Code::kInvalidArgument, "not an introspection C message type support");
  }
  return FromMembers(members);
}

core::Result<MessageType> MessageType::FromMembers(
    const rosidl_typesupport_introspection_c__MessageMembers* members) {
  auto plan = detail::PlanFor(members);
  if (!plan.ok()) return plan.error();
  return MessageType(*plan);
}

const std::string& MessageType::dds_name() const { return plan_->dds_name; }
const std::string& MessageType::ros_name() const { return plan_->ros_name; }
const rosidl_typesupport_introspection_c__MessageMembers* MessageType::members() const {
  return plan_->members;
}

void MessageType::Init(void* message) const {
  // Zeroing first means any bytes that init_function leaves untouched hold zeros rather than
  // whatever the caller's memory held.
  std::memset(message, 0, plan_->size_of);
  plan_->members->init_function(message, ROSIDL_RUNTIME_C_MSG_INIT_ALL);
}

void MessageType::Fini(void* message) const { plan_->members->fini_function(message); }

void* MessageType::Create() const {
  // Asking for at least one byte keeps a null result meaning exhaustion, even for a size_of of 0.
  void* message = std::calloc(1, plan_->size_of == 0 ? 1 : plan_->size_of);
  if (message == nullptr) std::abort();  // the C heap is exhausted; nothing sensible remains to do
  Init(message);
  return message;
}

void MessageType::Destroy(void* message) const {
  // Like free, Destroy(nullptr) does nothing.
  if (message == nullptr) return;
  Fini(message);
  std::free(message);
}

core::Result<ServiceType> ServiceType::FromTypeSupport(const rosidl_service_type_support_t* type_support) {
  const rosidl_service_type_support_t* own = nullptr;
  if (type_support != nullptr) {
    // A handle whose identifier is the introspection C one is used directly. Otherwise its func is
    // asked for that identifier, which lets a dispatching handle supply the introspection one; a
    // null answer ends in the error below.
    if (type_support->typesupport_identifier != nullptr &&
        std::strcmp(type_support->typesupport_identifier, rosidl_typesupport_introspection_c__identifier) ==
            0) {
      own = type_support;
    } else if (type_support->func != nullptr) {
      own = type_support->func(type_support, rosidl_typesupport_introspection_c__identifier);
    }
  }
  if (own == nullptr) {
    return core::Error::Status(core::Code::kInvalidArgument, "not an introspection C service type support");
  }
  return FromMembers(static_cast<const rosidl_typesupport_introspection_c__ServiceMembers*>(own->data));
}

core::Result<ServiceType> ServiceType::FromMembers(
    const rosidl_typesupport_introspection_c__ServiceMembers* members) {
  if (members == nullptr) return core::Error::Status(core::Code::kInvalidArgument, "no service member table");
  auto request = MessageType::FromMembers(members->request_members_);
  if (!request.ok()) return request.error();
  auto response = MessageType::FromMembers(members->response_members_);
  if (!response.ok()) return response.error();
  std::string name;
  std::string_view ns = members->service_namespace_ ? members->service_namespace_ : "";
  for (std::size_t cut; (cut = ns.find("__")) != std::string_view::npos; ns.remove_prefix(cut + 2)) {
    name.append(ns.substr(0, cut)).append("/");
  }
  if (!ns.empty()) name.append(ns).append("/");
  name += members->service_name_ ? members->service_name_ : "?";
  return ServiceType(*request, *response, std::move(name));
}

}  // namespace ros
