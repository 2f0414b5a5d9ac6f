/*
 * Turns numbers, addresses, protobuf enums and messages, and mangled type names into text appended
 * to a string. The decimal exponent decides whether a floating value is written in fixed or
 * exponent notation.
 */
#include "log/value.h"

#include <cxxabi.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace logging::internal {

namespace {

template <class F>
void AppendFloating(std::string& out, F v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buf[64];
  // The scientific form is the shortest one that reads back exactly, and its exponent decides the
  // final form.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view scientific(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = scientific.find('e');
  int exponent = 0;
  // Skips a '+' after 'e', which from_chars does not accept. For example, "1.5e+06" yields 6 and
  // stays in exponent form, while "1.5e-04" yields -4 and is rewritten as "0.00015".
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), end, exponent);
  // Plain digits only between 1e-4 and 1e6, the form the robot's other programs log floats in, so
  // that the same value reads the same in every log of the robot.
  if (exponent < -4 || exponent >= 6) {
    out += scientific;
    return;
  }
  auto [fixed_end, fixed_ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, fixed_end);
}

}  // namespace

void AppendSigned(std::string& out, std::int64_t v) {
  // 24 bytes hold the longest 64-bit value: 19 digits plus a sign.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void AppendUnsigned(std::string& out, std::uint64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void AppendFloat(std::string& out, double v) { AppendFloating(out, v); }

// A float is formatted as a float, so 0.1f reads "0.1" rather than the digits of its double
// widening.
void AppendFloat32(std::string& out, float v) { AppendFloating(out, v); }

void AppendAddress(std::string& out, const void* p) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, reinterpret_cast<std::uintptr_t>(p), 16);
  out += "0x";
  out.append(buf, end);
}

void AppendEnumName(std::string& out, const google::protobuf::EnumDescriptor* type, int number) {
  const google::protobuf::EnumValueDescriptor* value = type->FindValueByNumber(number);
  if (value != nullptr) {
    out += value->name();
  } else {
    // A number the enum does not name falls back to decimal.
    AppendSigned(out, number);
  }
}

void AppendProto(std::string& out, const google::protobuf::Message& message) {
  out += message.ShortDebugString();
}

void AppendDemangled(std::string& out, const char* mangled) {
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // Falls back to the mangled name when demangling fails; free accepts the null result.
  out += status == 0 && name != nullptr ? name : mangled;
  std::free(name);
}

}  // namespace logging::internal
