#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/status.h"

namespace hardware_info {

// The robot UUID: 16 bytes.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Canonical lower-case text: 32 hexadecimal digits in groups of 8-4-4-4-12 joined by hyphens. This
  // is the form the cloud knows the robot by.
  std::string String() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// Log text of a UUID: its canonical form.
inline std::string LogText(const Uuid& uuid) { return uuid.String(); }

// Decodes 32 hexadecimal digits (either letter case, no separators) into a UUID. Fails on an odd
// length or a character that is not a hexadecimal digit ("hex: odd length hex string",
// "hex: invalid byte: U+002D '-'"), and when the text does not decode to exactly 16 bytes
// ("invalid UUID (got %d bytes)").
core::Result<Uuid> hexToUuid(std::string_view text);

}  // namespace hardware_info
