#pragma once

#include <string>

namespace google::protobuf {
class EnumDescriptor;
}

namespace collection {

// An enumerated value as messages and sort texts show it: its name, or its decimal number when the
// enumeration names no such value.
std::string EnumText(const google::protobuf::EnumDescriptor* type, int number);

}  // namespace collection
