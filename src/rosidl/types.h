#pragma once

// The binding interfaces that every generated ROS interface type implements: native messages,
// message, service and action type supports, and the goal accessors of action wrapper messages.

#include <rosidl_runtime_c/action_type_support_struct.h>
#include <rosidl_runtime_c/message_type_support_struct.h>
#include <rosidl_runtime_c/service_type_support_struct.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace types {

// The 16 bytes of an action goal's `unique_identifier_msgs/UUID`.
using GoalID = std::array<uint8_t, 16>;

class MessageTypeSupport;

// Tag of the record constructors that set every member to zero, false or empty, whatever its
// default: the starting state of the elements of a sequence taken from C.
struct ZeroValued {
  explicit ZeroValued() = default;
};
inline constexpr ZeroValued kZeroValued{};

// A zero-valued record of type T. A record with a member of its own name (`Bboxes.Bboxes`) may
// declare no constructor in C++, so it offers the static `MakeZeroValued()` in place of
// `T(kZeroValued)`; generic code goes through this function.
template <typename T>
T ZeroValuedOf() {
  if constexpr (std::is_constructible_v<T, ZeroValued>) {
    return T(kZeroValued);
  } else {
    return T::MakeZeroValued();
  }
}

// A fixed-size array of zero-valued records.
template <typename T, size_t N>
std::array<T, N> ZeroValuedArray() {
  return []<size_t... I>(std::index_sequence<I...>) {
    return std::array<T, N>{((void)I, ZeroValuedOf<T>())...};
  }
  (std::make_index_sequence<N>{});
}

// A native message: a plain record with value semantics. Copying a record copies everything it
// holds; a record never refers into C memory.
class Message {
 public:
  virtual ~Message() = default;

  // A deep copy, as a generic message.
  [[nodiscard]] virtual std::unique_ptr<Message> CloneMsg() const = 0;
  // The process-wide type support of the message's type.
  virtual const MessageTypeSupport& GetTypeSupport() const = 0;
  // Sets every member to its default; sequences give up their storage.
  virtual void SetDefaults() = 0;

 protected:
  Message() = default;
  Message(const Message&) = default;
  Message(Message&&) = default;
  Message& operator=(const Message&) = default;
  Message& operator=(Message&&) = default;
};

// Converts one message type between its native record and its C struct, and creates and destroys
// the C struct through the package's C functions. Stateless; one instance per type.
//
// C structs are passed as untyped pointers to the type's C struct (for example
// `varnel_protocol__msg__TrashInfo*`). Every buffer a conversion puts into a C struct comes from the
// C heap and belongs to that struct: `ReleaseMemory` frees it.
class MessageTypeSupport {
 public:
  // Fills the C struct `dst` from `msg`. A buffer that `dst` already holds (the create function
  // puts one into every string) is released before the new one is put in.
  // Throws TypeError, touching nothing, when `msg` is not of this type.
  virtual void AsCStruct(void* dst, const Message& msg) const = 0;
  // Fills `msg` from the C struct `src`, which is only read. A C sequence of size 0 leaves the
  // native sequence as it was. Throws TypeError, touching nothing, when `msg` is not of this type.
  virtual void AsNativeStruct(Message& msg, const void* src) const = 0;
  // A new native message at its defaults.
  [[nodiscard]] virtual std::unique_ptr<Message> New() const = 0;
  // A new C struct from the package's create function (defaults filled in); never null.
  [[nodiscard]] virtual void* PrepareMemory() const = 0;
  // Destroys a C struct made by PrepareMemory, with every buffer it holds.
  virtual void ReleaseMemory(void* ptr) const = 0;
  // The C message type-support handle (`rosidl_typesupport_c__get_message_type_support_handle__...`),
  // which is the introspection type support (see introspection.h).
  virtual const rosidl_message_type_support_t* TypeSupport() const = 0;
  // The full ROS name, for example "varnel_protocol/msg/TrashInfo".
  virtual std::string_view Name() const = 0;

 protected:
  // Instances are process-wide constants and never deleted through this interface.
  ~MessageTypeSupport() = default;
};

// A service: its request and response message type supports and its C handle.
class ServiceTypeSupport {
 public:
  virtual const MessageTypeSupport& Request() const = 0;
  virtual const MessageTypeSupport& Response() const = 0;
  virtual const rosidl_service_type_support_t* TypeSupport() const = 0;
  // The full ROS name, for example "varnel_protocol/srv/JogMove".
  virtual std::string_view Name() const = 0;

 protected:
  ~ServiceTypeSupport() = default;
};

// An action: the type supports of its messages and services and the builders of the replies
// an action server sends.
class ActionTypeSupport {
 public:
  // `action_msgs/srv/CancelGoal`, the same instance for every action.
  virtual const ServiceTypeSupport& CancelGoal() const = 0;
  virtual const MessageTypeSupport& Feedback() const = 0;
  virtual const MessageTypeSupport& FeedbackMessage() const = 0;
  virtual const ServiceTypeSupport& GetResult() const = 0;
  virtual const MessageTypeSupport& Goal() const = 0;
  // `action_msgs/msg/GoalStatusArray`, the same instance for every action.
  virtual const MessageTypeSupport& GoalStatusArray() const = 0;
  // A new feedback message holding a copy of `goal_id` and of `feedback`, which must be the
  // action's feedback type (TypeError otherwise, also for null).
  [[nodiscard]] virtual std::unique_ptr<Message> NewFeedbackMessage(const GoalID& goal_id,
                                                                    const Message* feedback) const = 0;
  // A new get-result response with `status` and a copy of `result`, or the result defaults when
  // `result` is null. A result of another type throws TypeError.
  [[nodiscard]] virtual std::unique_ptr<Message> NewGetResultResponse(int8_t status,
                                                                      const Message* result) const = 0;
  // A new send-goal response; `stamp` (time since the clock's epoch) is split into whole seconds
  // and the remaining nanoseconds.
  [[nodiscard]] virtual std::unique_ptr<Message> NewSendGoalResponse(
      bool accepted, std::chrono::nanoseconds stamp) const = 0;
  virtual const MessageTypeSupport& Result() const = 0;
  virtual const ServiceTypeSupport& SendGoal() const = 0;
  // The C action type-support handle
  // (`rosidl_typesupport_c__get_action_type_support_handle__...`).
  virtual const rosidl_action_type_support_t* TypeSupport() const = 0;
  // The full ROS name, for example "varnel_protocol/action/ArmTaskDecision".
  virtual std::string_view Name() const = 0;

 protected:
  ~ActionTypeSupport() = default;
};

// Wrapper messages that carry a goal id: the feedback message and the send-goal and get-result
// requests of every action.
class GoalIDMessage : public Message {
 public:
  // The message's own goal id bytes; writing through the reference changes the message.
  virtual GoalID& GetGoalID() = 0;
  virtual const GoalID& GetGoalID() const = 0;
  virtual void SetGoalID(const GoalID& id) = 0;
};

// The send-goal request of every action.
class GoalRequestMessage : public GoalIDMessage {
 public:
  // The request's own goal member (not a copy).
  virtual Message& GetGoalDescription() = 0;
  virtual const Message& GetGoalDescription() const = 0;
  // Copies `goal`, which must be the action's goal type, into the request. Throws TypeError and
  // leaves the request unchanged otherwise (also for null).
  virtual void SetGoalDescription(const Message* goal) = 0;
};

// The send-goal response of every action.
class GoalResponseMessage : public Message {
 public:
  virtual bool GetGoalAccepted() const = 0;
};

// A message handed to a type support, builder or accessor of another type: a programming error.
class TypeError : public std::logic_error {
 public:
  TypeError(std::string_view got, std::string_view expected);

  const std::string& got() const { return got_; }
  const std::string& expected() const { return expected_; }

 private:
  std::string got_;
  std::string expected_;
};

// `msg` as the record type T of `expected`, or TypeError. The test compares type-support
// identity, which is exact since every record has exactly one type support.
template <typename T>
const T& MessageCast(const Message& msg, const MessageTypeSupport& expected) {
  if (&msg.GetTypeSupport() != &expected) throw TypeError(msg.GetTypeSupport().Name(), expected.Name());
  return static_cast<const T&>(msg);
}

template <typename T>
T& MessageCast(Message& msg, const MessageTypeSupport& expected) {
  if (&msg.GetTypeSupport() != &expected) throw TypeError(msg.GetTypeSupport().Name(), expected.Name());
  return static_cast<T&>(msg);
}

// As above for an optional message; null is a type error too.
template <typename T>
const T& MessageCast(const Message* msg, const MessageTypeSupport& expected) {
  if (msg == nullptr) throw TypeError("<nil>", expected.Name());
  return MessageCast<T>(*msg, expected);
}

// Splits a span since an epoch into the `sec` and `nanosec` of a `builtin_interfaces/Time`:
// whole seconds rounded down, so that nanosec stays within [0, 1e9). Seconds beyond int32 are
// clamped to the nearest end of the range.
void SplitStamp(std::chrono::nanoseconds stamp, int32_t* sec, uint32_t* nanosec);

}  // namespace types
