/*
 * Renders an enumerated value by name, falling back to its decimal number, e.g. "7".
 */
#include "collection/enum_text.h"

#include <google/protobuf/descriptor.h>

namespace collection {

std::string EnumText(const google::protobuf::EnumDescriptor* type, int number) {
  if (const auto* v = type->FindValueByNumber(number)) return v->name();
  return std::to_string(number);
}

}  // namespace collection
