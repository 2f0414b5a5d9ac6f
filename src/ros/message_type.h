#pragma once

// A ROS message or service type as this layer sees it: resolved once from the introspection tables
// of its C type support (rosidl_typesupport_introspection_c), and from then on able to name itself
// on DDS, create and destroy its C message, and encode or decode it as XCDR1.
//
//   auto type = ros::MessageType::FromTypeSupport(handle);   // any introspection C handle
//   void* msg = type->Create();                              // C struct with its defaults
//   std::vector<std::uint8_t> bytes;
//   core::Status st = type->Encode(msg, bytes);               // header + payload
//   st = type->Decode(bytes, msg);                            // short/corrupt data: an error
//   type->Destroy(msg);

#include <rosidl_runtime_c/message_type_support_struct.h>
#include <rosidl_runtime_c/service_type_support_struct.h>
#include <rosidl_typesupport_introspection_c/message_introspection.h>
#include <rosidl_typesupport_introspection_c/service_introspection.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/status.h"
#include "ros/cdr.h"

namespace ros {

namespace detail {
struct Plan;
}

class MessageType {
 public:
  // Resolves an introspection C message handle, or a handle that dispatches to one. Fails for any
  // other type support and for tables this layer cannot encode (a member kind it does not know, a
  // sequence without resize function, a recursive or empty message).
  static core::Result<MessageType> FromTypeSupport(const rosidl_message_type_support_t* type_support);
  static core::Result<MessageType> FromMembers(
      const rosidl_typesupport_introspection_c__MessageMembers* members);

  // "pkg::msg::dds_::Name_": the type name ROS 2 uses on DDS.
  const std::string& dds_name() const;
  // "pkg/msg/Name".
  const std::string& ros_name() const;
  const rosidl_typesupport_introspection_c__MessageMembers* members() const;

  // C message memory: allocated and initialised with the type's defaults; Destroy releases both.
  void* Create() const;
  void Destroy(void* message) const;
  // On memory the caller owns (size_of bytes).
  void Init(void* message) const;
  void Fini(void* message) const;

  // Whole samples: encapsulation header, payload, padding.
  core::Status Encode(const void* message, std::vector<std::uint8_t>& out) const;
  core::Status Decode(std::span<const std::uint8_t> sample, void* message) const;

  // The payload alone, for samples that carry more than one part (a service header and its body).
  core::Status Write(const void* message, cdr::Writer& writer) const;
  core::Status Read(cdr::Reader& reader, void* message) const;

  bool operator==(const MessageType& other) const { return plan_ == other.plan_; }

 private:
  explicit MessageType(const detail::Plan* plan) : plan_(plan) {}
  const detail::Plan* plan_;
};

// A service type: its request and response messages.
class ServiceType {
 public:
  static core::Result<ServiceType> FromTypeSupport(const rosidl_service_type_support_t* type_support);
  static core::Result<ServiceType> FromMembers(
      const rosidl_typesupport_introspection_c__ServiceMembers* members);

  const MessageType& request() const { return request_; }
  const MessageType& response() const { return response_; }
  // "pkg/srv/Name".
  const std::string& ros_name() const { return ros_name_; }

 private:
  ServiceType(MessageType request, MessageType response, std::string name)
      : request_(request), response_(response), ros_name_(std::move(name)) {}
  MessageType request_;
  MessageType response_;
  std::string ros_name_;
};

// Owns one C message of a type.
class OwnedMessage {
 public:
  explicit OwnedMessage(const MessageType& type) : type_(type), data_(type.Create()) {}
  ~OwnedMessage() { type_.Destroy(data_); }
  OwnedMessage(const OwnedMessage&) = delete;
  OwnedMessage& operator=(const OwnedMessage&) = delete;

  void* get() const { return data_; }
  template <typename T>
  T* as() const {
    return static_cast<T*>(data_);
  }
  const MessageType& type() const { return type_; }

 private:
  MessageType type_;
  void* data_;
};

}  // namespace ros
