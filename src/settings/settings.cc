/*
 * Reads deployment settings from the environment. Value falls back to the default when a variable
 * is unset or empty, and the number readers fall back when a value is malformed. FirstRefused
 * reports such values so that startup can stop on them.
 */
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
    // Checking against max after every digit keeps n at most ten times max, far below the int64
    // limit, however long the text is. Leading zeros pass, so "0050" gives 50, while "0", and
    // "86400001" for milliseconds, are refused.
    n = n * 10 + (c - '0');
    if (n > max) return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  return n;
}

// The setting's positive value, or its default's.
std::int64_t PositiveValue(const Setting& setting, std::int64_t max) {
  if (auto n = Positive(Value(setting), max)) return *n;
  // Relies on the default itself being a positive number within max, as "10000" and "100" are.
  return *Positive(std::string(setting.default_value), max);
}

constexpr std::int64_t kMaxMilliseconds = 24LL * 60 * 60 * 1000;  // a day
constexpr std::int64_t kMaxCount = 1000000;

// The setting's value when it is set but not a positive number up to `max`.
std::optional<Refused> RefusedPositive(const Setting& setting, std::int64_t max, std::string_view unit) {
  std::string value = Value(setting);
  if (Positive(value, max)) return std::nullopt;
  std::string accepts = "a whole number";
  if (!unit.empty()) accepts += " of " + std::string(unit);
  // For the stream count this reads "a whole number from 1 to 1000000, or unset or empty for the
  // default 100".
  accepts += " from 1 to " + std::to_string(max) + ", or unset or empty for the default " +
             std::string(setting.default_value);
  return Refused{setting.name, std::move(value), std::move(accepts)};
}

}  // namespace

std::chrono::milliseconds Milliseconds(const Setting& setting) {
  return std::chrono::milliseconds(PositiveValue(setting, kMaxMilliseconds));
}

std::int64_t Count(const Setting& setting) { return PositiveValue(setting, kMaxCount); }

std::optional<Refused> FirstRefused() {
  // Unset or empty values pass, because Value then yields the default. The timeout is checked
  // before the stream count, so only the timeout is reported when both are bad.
  if (auto refused = RefusedPositive(kRosCallTimeout, kMaxMilliseconds, "milliseconds")) return refused;
  return RefusedPositive(kTunnelMaxStreams, kMaxCount, "");
}

bool Enabled(const Setting& setting) {
  const std::string value = Value(setting);
  // Any other text, "false" included, turns the switch on.
  return !value.empty() && value != "0";
}

}  // namespace settings
