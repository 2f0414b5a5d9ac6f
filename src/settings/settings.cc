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

// A positive decimal number without sign or blanks, at most a day's worth of milliseconds.
std::optional<std::int64_t> PositiveMilliseconds(const std::string& text) {
  constexpr std::int64_t kMax = 24LL * 60 * 60 * 1000;
  if (text.empty()) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    if (n > kMax) return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  return n;
}

}  // namespace

std::chrono::milliseconds Milliseconds(const Setting& setting) {
  if (auto n = PositiveMilliseconds(Value(setting))) return std::chrono::milliseconds(*n);
  return std::chrono::milliseconds(*PositiveMilliseconds(std::string(setting.default_value)));
}

bool Enabled(const Setting& setting) {
  const std::string value = Value(setting);
  return !value.empty() && value != "0";
}

}  // namespace settings
