/*
 * Names a Value's kind by its variant index; the static_assert keeps the table as long as the
 * variant.
 */
#include "records/value.h"

namespace records {

std::string_view KindName(const Value& value) {
  static constexpr std::string_view kNames[] = {"null",  "int64", "double",  "bool",
                                                "bytes", "text",  "datetime"};
  static_assert(std::size(kNames) == std::variant_size_v<Value>);
  return kNames[value.index()];
}

}  // namespace records
