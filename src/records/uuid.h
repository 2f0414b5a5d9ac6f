#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/status.h"
#include "records/value.h"

namespace utils {
class UUID;
}

namespace gormtype {

// The value of every UUID column of the ORM records: exactly 16 bytes in the order of the UUID's
// canonical text (the first byte gives the first two hexadecimal digits). The all-zero value stands
// for an absent UUID. Besides the column operations (GormDataType to UnmarshalJSON) it offers the
// usual operations on a UUID value.
class UUID {
 public:
  using Array = std::array<std::uint8_t, 16>;

  // The variant field (the high bits of byte 8).
  enum class Variant { kReserved, kRFC4122, kMicrosoft, kFuture };

  constexpr UUID() = default;
  constexpr explicit UUID(const Array& bytes) : bytes_(bytes) {}

  // Reads the text forms of a UUID: the canonical 36 characters
  // ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", hexadecimal digits in either case), the same in braces,
  // the same after "urn:uuid:" in any letter case, or 32 hexadecimal digits. Errors:
  // "invalid UUID length: %d", "invalid urn prefix: %q", "invalid UUID format".
  static core::Result<UUID> Parse(std::string_view text);

  const Array& bytes() const { return bytes_; }
  bool IsZero() const { return bytes_ == Array{}; }

  // Canonical text: 36 characters, lower-case hexadecimal, hyphens after the 8th, 12th, 16th and 20th
  // digit.
  std::string String() const;
  // "urn:uuid:" followed by the canonical text.
  std::string URN() const;
  // The version field (the high four bits of byte 6).
  int Version() const { return bytes_[6] >> 4; }
  Variant variant() const;
  // The time stamp as a count of 100-nanosecond intervals since 1582-10-15T00:00:00Z, read by the
  // layout of the UUID's version: 6 and 7 their own, every other version that of versions 1 and 2.
  std::int64_t Time() const;
  // The 14-bit clock sequence of versions 1, 2 and 6.
  int ClockSequence() const { return ((bytes_[8] & 0x3f) << 8) | bytes_[9]; }
  // The node: the last six bytes.
  std::array<std::uint8_t, 6> NodeID() const;
  // The domain and the domain identifier of a version 2 UUID.
  std::uint8_t Domain() const { return bytes_[9]; }
  std::uint32_t ID() const;

  // Binary encoding: the 16 bytes; decoding refuses any other length with
  // "invalid UUID (got %d bytes)".
  std::string MarshalBinary() const;
  core::Status UnmarshalBinary(std::string_view data);
  // Text encoding: the canonical text; decoding reads every form Parse reads.
  std::string MarshalText() const { return String(); }
  core::Status UnmarshalText(std::string_view text);
  // The value handed to a database as a plain statement parameter: the canonical text.
  std::string DriverValue() const { return String(); }

  // The column storage type of a UUID field whose column tag names none: "binary(16)".
  static std::string_view GormDataType() { return "binary(16)"; }
  // What a statement writes for this value: "?" bound to a byte string of the 16 bytes. The all-zero
  // value is 16 zero bytes, never null.
  records::Expr GormValue() const;
  // Reads a column value. Null, an empty byte string and an empty text leave the value unchanged; a
  // byte string of 16 bytes is the value; any other byte string, and any text, is read by Parse and
  // fails with "Scan: " and Parse's error; any other kind fails with
  // "Scan: unable to scan type %T into UUID", the kind's name (records::KindName) for %T. On error the
  // value is unchanged.
  core::Status Scan(const records::Value& value);
  // JSON: the canonical text as a JSON string.
  std::string MarshalJSON() const;
  // Reads exactly 16 bytes as the value's bytes, or a JSON string holding a text that Parse reads.
  // Other input of another length than 16 fails with "invalid UUID (got %d bytes)"; a JSON string that
  // Parse refuses, with Parse's error. On error the value is unchanged.
  core::Status UnmarshalJSON(std::string_view data);

  friend auto operator<=>(const UUID&, const UUID&) = default;

 private:
  Array bytes_{};
};

}  // namespace gormtype

namespace protobuf {

// The column value of a UUID message. An absent message gives the all-zero value and
// "pbUuid is nil"; a `uuid` field of other than 16 bytes the all-zero value and
// "invalid UUID (got %d bytes)"; otherwise the 16 bytes unchanged, whatever their version and variant.
// Callers take the all-zero value, gormtype::UUID{}, on either error.
core::Result<gormtype::UUID> ToUUID(const utils::UUID* message);

}  // namespace protobuf
