#pragma once

// One row per generated interface type, for tests that run over every type of every package.
// The generated `<package>/native/samples.h` fills the tables.

#include <rosidl_runtime_c/string_functions.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>

#include "native_members.h"
#include "rosidl/types.h"

namespace rosidl_samples {

struct TypeCase {
  std::string_view name;  // "<package>/<kind>/<Name>"
  const types::MessageTypeSupport* ts;
  // Write the values of variant 0, 1 or 2 into a native record / a C struct from the create
  // function (through the C library's own string and sequence routines).
  void (*fill_native)(types::Message& msg, int variant);
  void (*fill_c)(void* msg, int variant);
  // The C library's `<type>__are_equal`, and the records' operator==.
  bool (*c_equal)(const void* a, const void* b);
  bool (*native_equal)(const types::Message& a, const types::Message& b);
  bool fieldless;
  // Hands every member of a record of the type to `out`, in declaration order.
  void (*members)(types::Message& msg, MemberCollector& out);
};

struct ServiceCase {
  std::string_view name;
  const types::ServiceTypeSupport* ts;
  const types::MessageTypeSupport* request;
  const types::MessageTypeSupport* response;
};

struct ActionCase {
  std::string_view name;
  const types::ActionTypeSupport* ts;
};

// Test names and failure messages show the interface name.
inline void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
inline void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }
inline void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

inline void AssignC(rosidl_runtime_c__String* str, const std::string& value) {
  if (!rosidl_runtime_c__String__assignn(str, value.data(), value.size())) std::abort();
}

}  // namespace rosidl_samples
