/*
 * Reads the "grpc-timeout" request header, which is a decimal number followed by one unit letter,
 * and returns it as a nanosecond duration. ParseInt64 and UnitNanos check the two parts
 * separately. An overflowing product saturates instead of wrapping.
 */
#include "tunnel/timeout.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "tunnel/protocol.h"

namespace grpctunnel {

namespace {

// Decimal with an optional sign; the whole text must be the number.
std::optional<std::int64_t> ParseInt64(std::string_view text) {
  // from_chars takes a leading '-' but not '+', so a '+' is removed by hand; "+-5" is still
  // rejected.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::int64_t> UnitNanos(char unit) {
  switch (unit) {
    case 'H':
      return 3600000000000LL;
    case 'M':
      return 60000000000LL;
    case 'S':
      return 1000000000LL;
    case 'm':
      return 1000000LL;
    case 'u':
      return 1000LL;
    case 'n':
      return 1LL;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::chrono::nanoseconds> TimeoutFromHeaders(const rpc::Metadata& md) {
  auto it = md.find(kTimeoutKey);
  if (it == md.end() || it->second.empty()) return std::nullopt;
  const std::string& value = it->second.back();
  // At least one digit plus the unit letter is needed: "S" alone is refused.
  if (value.size() < 2) return std::nullopt;
  const auto number = ParseInt64(std::string_view(value).substr(0, value.size() - 1));
  const auto unit = UnitNanos(value.back());
  if (!number || !unit) return std::nullopt;
  std::int64_t nanos = 0;
  // For example, "9999999999H" is about 3.6e22 ns and becomes the int64 maximum, while
  // "-9999999999H" becomes the minimum.
  if (__builtin_mul_overflow(*number, *unit, &nanos)) {
    nanos = *number < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return std::chrono::nanoseconds(nanos);
}

}  // namespace grpctunnel
