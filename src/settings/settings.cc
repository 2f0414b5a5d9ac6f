#include "settings/settings.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace settings {

std::string Value(const Setting& setting) {
  const std::string name(setting.name);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::string(setting.default_value);
  return value;
}

namespace {

// A positive decimal number without sign or blanks, at most `max`.
std::optional<std::int64_t> Positive(const std::string& text, std::int64_t max) {
  if (text.empty()) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    if (n > max) return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  return n;
}

// The setting's positive value, or its default's.
std::int64_t PositiveValue(const Setting& setting, std::int64_t max) {
  if (auto n = Positive(Value(setting), max)) return *n;
  return *Positive(std::string(setting.default_value), max);
}

}  // namespace

std::chrono::milliseconds Milliseconds(const Setting& setting) {
  constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;
  return std::chrono::milliseconds(PositiveValue(setting, kDay));
}

std::int64_t Count(const Setting& setting) { return PositiveValue(setting, 1000000); }

bool Enabled(const Setting& setting) {
  const std::string value = Value(setting);
  return !value.empty() && value != "0";
}

}  // namespace settings
