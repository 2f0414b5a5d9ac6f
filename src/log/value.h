#pragma once

// Text form of values in log messages.
//
// Default form (verb 'v'):
//   text                          unchanged
//   integer                       decimal; char is a character, signed/unsigned char are numbers
//   floating point                shortest form that reads back exactly; exponent form below 1e-4 and
//                                 from 1e6 on ("1e+06", "1.5e-05"); "NaN", "+Inf", "-Inf"
//   bool                          "true" / "false"
//   protobuf message              compact text form (ShortDebugString)
//   protobuf enum                 value name, or decimal when the enum assigns no name to the number
//   other enum                    decimal
//   std::error_code               its message; a zero code is no error and renders as "<nil>"
//   null pointer, empty optional  "<nil>"
//   optional with a value         the value
//   range (vector, array, ...)    "[" items separated by one blank "]"
//   record (has LogFields)        "{" fields separated by one blank "}"; "&{...}" through a pointer
//   pointer                       the pointee for messages and LogText types; the record form above
//                                 at the top level; otherwise the address in hex
//
// Types of our own take part through two hooks found by argument-dependent lookup:
//   std::string LogText(const T&)   the value's whole text (errors, identifiers, named enums)
//   auto LogFields(const T&)        a tuple of the record's fields in declaration order, e.g.
//                                   `return std::tie(r.name, r.count);`
//
// Verbs: 'v' default form; 's' text, LogText, messages and enum names; 'd' integers and enums as
// numbers; 't' booleans. Lists, optionals and records apply the verb to their items. A value that the
// verb does not fit renders as "%!d(string=abc)". Absent values are "<nil>" under every verb.
//
// A type that fits none of these fails to compile: give it LogText or LogFields.

#include <google/protobuf/generated_enum_reflection.h>
#include <google/protobuf/generated_enum_util.h>
#include <google/protobuf/message.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <typeinfo>

namespace logging {

template <class T>
void AppendValue(std::string& out, const T& value, char verb = 'v', int depth = 0);

namespace internal {

template <class T>
concept HasLogText = requires(const T& v) {
  { LogText(v) } -> std::convertible_to<std::string>;
};

template <class T>
concept HasLogFields = requires(const T& v) {
  std::tuple_size<std::remove_cvref_t<decltype(LogFields(v))>>::value;
};

template <class T>
concept CharPointer = std::is_same_v<T, const char*> || std::is_same_v<T, char*>;

template <class T>
concept TextLike = !std::is_pointer_v<T> && (std::is_convertible_v<const T&, std::string_view> ||
                                             std::is_convertible_v<const T&, std::string>);

template <class T>
concept ProtoMessage = std::is_base_of_v<google::protobuf::Message, T>;

template <class T>
concept ProtoEnum = std::is_enum_v<T> && google::protobuf::is_proto_enum<T>::value;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsSmartPointer : std::false_type {};
template <class T, class D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};

template <class T>
concept PointerLike = (std::is_pointer_v<T> && !CharPointer<T>) || IsSmartPointer<T>::value;

template <class T>
struct Pointee {
  using type = std::remove_cv_t<std::remove_pointer_t<T>>;
};
template <class T, class D>
struct Pointee<std::unique_ptr<T, D>> {
  using type = std::remove_cv_t<T>;
};
template <class T>
struct Pointee<std::shared_ptr<T>> {
  using type = std::remove_cv_t<T>;
};

template <class T>
concept Range = std::ranges::input_range<const T>;

// Text operands get no blank between them and a neighbour in the concatenated form.
template <class T>
inline constexpr bool kIsText = TextLike<std::remove_cvref_t<T>> || CharPointer<std::decay_t<T>> ||
                                std::is_same_v<std::remove_cvref_t<T>, char>;

void AppendSigned(std::string& out, std::int64_t v);
void AppendUnsigned(std::string& out, std::uint64_t v);
void AppendFloat(std::string& out, double v);
void AppendFloat32(std::string& out, float v);
void AppendAddress(std::string& out, const void* p);
void AppendEnumName(std::string& out, const google::protobuf::EnumDescriptor* type, int number);
void AppendProto(std::string& out, const google::protobuf::Message& message);
void AppendDemangled(std::string& out, const char* mangled);

template <class U>
void AppendTypeName(std::string& out) {
  if constexpr (TextLike<U> || CharPointer<U>) {
    out += "string";
  } else if constexpr (std::is_same_v<U, bool>) {
    out += "bool";
  } else if constexpr (std::is_same_v<U, char>) {
    out += "char";
  } else if constexpr (std::is_integral_v<U>) {
    out += std::is_signed_v<U> ? "int" : "uint";
    AppendUnsigned(out, sizeof(U) * 8);
  } else if constexpr (std::is_same_v<U, float>) {
    out += "float32";
  } else if constexpr (std::is_floating_point_v<U>) {
    out += "float64";
  } else {
    AppendDemangled(out, typeid(U).name());
  }
}

template <class U>
void AppendBadVerb(std::string& out, const U& value, char verb) {
  out += "%!";
  out += verb;
  out += '(';
  AppendTypeName<U>(out);
  out += '=';
  AppendValue(out, value, 'v');
  out += ')';
}

template <class E>
void AppendEnumNumber(std::string& out, E value) {
  using N = std::underlying_type_t<E>;
  if constexpr (std::is_signed_v<N>) {
    AppendSigned(out, static_cast<std::int64_t>(value));
  } else {
    AppendUnsigned(out, static_cast<std::uint64_t>(value));
  }
}

}  // namespace internal

// Appends `value` rendered under `verb` (see the top of this file). `depth` counts the enclosing lists
// and records; only a top-level pointer to a record renders as "&{...}", which keeps linked records
// from rendering without end.
template <class T>
void AppendValue(std::string& out, const T& value, char verb, int depth) {
  using U = std::remove_cvref_t<T>;
  namespace in = internal;
  if constexpr (in::HasLogText<U>) {
    if constexpr (std::is_enum_v<U>) {
      if (verb == 'd') return in::AppendEnumNumber(out, value);
    }
    out += LogText(value);
  } else if constexpr (in::HasLogFields<U>) {
    out += '{';
    bool first = true;
    auto append_field = [&](const auto& field) {
      if (!first) out += ' ';
      first = false;
      AppendValue(out, field, verb, depth + 1);
    };
    std::apply([&](const auto&... fields) { (append_field(fields), ...); }, LogFields(value));
    out += '}';
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    out += "<nil>";
  } else if constexpr (std::is_same_v<U, bool>) {
    if (verb == 'v' || verb == 't') {
      out += value ? "true" : "false";
    } else {
      in::AppendBadVerb(out, value, verb);
    }
  } else if constexpr (std::is_same_v<U, char>) {
    if (verb == 'd') {
      in::AppendSigned(out, value);
    } else if (verb == 'v' || verb == 's') {
      out += value;
    } else {
      in::AppendBadVerb(out, value, verb);
    }
  } else if constexpr (std::is_integral_v<U>) {
    if (verb != 'v' && verb != 'd') {
      in::AppendBadVerb(out, value, verb);
    } else if constexpr (std::is_signed_v<U>) {
      in::AppendSigned(out, value);
    } else {
      in::AppendUnsigned(out, value);
    }
  } else if constexpr (std::is_floating_point_v<U>) {
    if (verb != 'v') {
      in::AppendBadVerb(out, value, verb);
    } else if constexpr (std::is_same_v<U, float>) {
      in::AppendFloat32(out, value);
    } else {
      in::AppendFloat(out, static_cast<double>(value));
    }
  } else if constexpr (std::is_enum_v<U>) {
    if constexpr (in::ProtoEnum<U>) {
      if (verb == 'v' || verb == 's') {
        return in::AppendEnumName(out, google::protobuf::GetEnumDescriptor<U>(), static_cast<int>(value));
      }
    }
    if (verb == 'v' || verb == 'd') {
      in::AppendEnumNumber(out, value);
    } else {
      in::AppendBadVerb(out, value, verb);
    }
  } else if constexpr (in::CharPointer<U>) {
    if (value == nullptr) {
      out += "<nil>";
    } else {
      AppendValue(out, std::string_view(value), verb, depth);
    }
  } else if constexpr (in::TextLike<U>) {
    if (verb != 'v' && verb != 's') {
      in::AppendBadVerb(out, value, verb);
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
      out += std::string_view(value);
    } else {
      out += std::string(value);
    }
  } else if constexpr (in::ProtoMessage<U>) {
    in::AppendProto(out, value);
  } else if constexpr (std::is_same_v<U, std::error_code>) {
    out += value ? value.message() : "<nil>";
  } else if constexpr (in::IsOptional<U>::value) {
    if (!value) {
      out += "<nil>";
    } else {
      AppendValue(out, *value, verb, depth);
    }
  } else if constexpr (in::PointerLike<U>) {
    using P = typename in::Pointee<U>::type;
    const P* raw = nullptr;
    if constexpr (std::is_pointer_v<U>) {
      raw = value;
    } else {
      raw = value.get();
    }
    if (raw == nullptr) {
      out += "<nil>";
    } else if constexpr (std::is_void_v<P>) {
      in::AppendAddress(out, raw);
    } else if constexpr (in::ProtoMessage<P> || in::HasLogText<P>) {
      AppendValue(out, *raw, verb, depth);
    } else if constexpr (in::HasLogFields<P>) {
      if (depth == 0) {
        out += '&';
        AppendValue(out, *raw, verb, depth);
      } else {
        in::AppendAddress(out, raw);
      }
    } else {
      in::AppendAddress(out, raw);
    }
  } else if constexpr (in::Range<U>) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ' ';
      first = false;
      AppendValue(out, item, verb, depth + 1);
    }
    out += ']';
  } else {
    static_assert(sizeof(U) == 0, "this type has no text form in logs: give it LogText or LogFields");
  }
}

}  // namespace logging
