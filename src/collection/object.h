#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "collection/filter_result.h"

namespace google::protobuf {
class Message;
}

namespace collection {

// One field of an evaluated object, as a condition sees it.
struct FieldValue {
  // The field itself is a reference that may be absent: a message field or an optional scalar of a
  // protobuf message, a pointer or optional member of a plain record. Judged before resolving.
  bool nullable = false;
  bool absent = false;  // ... and that reference is absent
  // The value once every reference on the way has been followed: a text, a number, or anything else
  // (a boolean, a list, a map, a nested record, a oneof, an absent reference, no such field).
  std::variant<std::monostate, std::string, double> value;
};

namespace detail {

template <typename T>
struct IsReference : std::false_type {};
template <typename T>
struct IsReference<T*> : std::true_type {};
template <typename T>
struct IsReference<std::optional<T>> : std::true_type {};
template <typename T, typename D>
struct IsReference<std::unique_ptr<T, D>> : std::true_type {};
template <typename T>
struct IsReference<std::shared_ptr<T>> : std::true_type {};

template <typename T>
std::variant<std::monostate, std::string, double> Resolve(const T& v) {
  if constexpr (IsReference<T>::value) {
    if (!v) return std::monostate{};
    return Resolve(*v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v;
  } else if constexpr (std::is_same_v<T, bool>) {
    return std::monostate{};
  } else if constexpr (std::is_arithmetic_v<T>) {
    return static_cast<double>(v);
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<double>(static_cast<std::underlying_type_t<T>>(v));
  } else {
    return std::monostate{};
  }
}

template <typename T>
FieldValue Read(const T& v) {
  FieldValue f;
  if constexpr (IsReference<T>::value) {
    f.nullable = true;
    f.absent = !v;
  }
  f.value = Resolve(v);
  return f;
}

}  // namespace detail

// The fields of a plain record in declaration order, each with its declared name and, when it has one,
// its JSON annotation (for example "device_id,omitempty").
class PlainFields {
 public:
  struct Entry {
    std::string name;
    std::optional<std::string> json;
    std::function<FieldValue(const void*)> read;
  };
  const std::vector<Entry>& entries() const { return entries_; }

 protected:
  std::vector<Entry> entries_;
};

// The field table of the plain record type R. A member is a text (std::string), a number (any
// arithmetic type but bool, or an enumeration), or anything else; pointers, smart pointers and
// std::optional are references that may be absent and are followed.
template <typename R>
class FieldTable : public PlainFields {
 public:
  template <typename M>
  FieldTable& Add(std::string name, M R::*member, std::optional<std::string> json = std::nullopt) {
    entries_.push_back({std::move(name), std::move(json), [member](const void* record) {
                          return detail::Read(static_cast<const R*>(record)->*member);
                        }});
    return *this;
  }
};

// An object to evaluate a filter against: a protobuf message (read through its descriptor) or a plain
// record with its field table. A view: the object and the table must outlive it. A null object is
// absent; every condition reports it as having no such field.
class Object {
 public:
  static Object Proto(const google::protobuf::Message* message);

  template <typename R>
  static Object Plain(const R* record, const FieldTable<R>& fields) {
    Object o;
    o.plain_ = record;
    o.fields_ = &fields;
    if constexpr (std::is_base_of_v<Matcher, R>) o.matcher_ = record;
    return o;
  }
  template <typename R>
  static Object Plain(const R* record, const FieldTable<R>&& fields) = delete;

  // The object's own judgement of filters, when it offers one.
  const Matcher* matcher() const { return matcher_; }

  // The field that a path whose first element is `name` names. Only that element counts: nested
  // records are not followed. A protobuf message matches its fields in declaration order by name,
  // then by JSON name, a oneof counting as one field named by the oneof; a plain record matches the
  // first part of the JSON annotation, or the declared name where there is none.
  FieldValue Field(std::string_view name) const;

 private:
  const google::protobuf::Message* message_ = nullptr;
  const void* plain_ = nullptr;
  const PlainFields* fields_ = nullptr;
  const Matcher* matcher_ = nullptr;
};

}  // namespace collection
