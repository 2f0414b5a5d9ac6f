#include "settings/settings.h"

#include <cstdlib>

namespace settings {

std::string Value(const Setting& setting) {
  const std::string name(setting.name);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::string(setting.default_value);
  return value;
}

bool Enabled(const Setting& setting) {
  const std::string value = Value(setting);
  return !value.empty() && value != "0";
}

}  // namespace settings
