/*
 * Converts robot UUIDs between 16 raw bytes and text. hexToUuid decodes the text with DecodeHex,
 * which reads digit pairs through HexDigit and builds its messages with InvalidByteError, then
 * requires exactly 16 bytes. Uuid::String does the reverse and writes the hyphenated lower-case
 * form.
 */
#include "hardware_info/uuid.h"

#include <cstdio>
#include <vector>

namespace hardware_info {
namespace {

// Returns the digit's value from 0 to 15, or -1 for any other byte, which the callers treat as
// invalid.
int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "U+002D '-'": the byte as a code point, with the character itself when it is printable.
std::string InvalidByteError(unsigned char c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  std::string text = std::string("hex: invalid byte: ") + code;
  const bool printable_ascii = c >= 0x20 && c < 0x7f;
  // For a printable byte from 0xA1 up, the byte is taken as a Latin-1 code point and written as
  // two UTF-8 bytes. For example, 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). Other bytes
  // get only the U+ code.
  const bool printable_latin1 = c >= 0xa1 && c != 0xad;
  if (printable_ascii) {
    text += " '";
    text += static_cast<char>(c);
    text += "'";
  } else if (printable_latin1) {
    text += " '";
    text += static_cast<char>(0xc0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3f));
    text += "'";
  }
  return text;
}

// Checks the pairs first and the length last, so a stray character is reported even in a text of
// odd length.
core::Result<std::vector<std::uint8_t>> DecodeHex(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  // Starting at 1 lets each step read the pair (i-1, i). With an odd length the last character is
  // left outside every pair and is checked after the loop.
  std::size_t i = 1;
  for (; i < text.size(); i += 2) {
    const auto hi = static_cast<unsigned char>(text[i - 1]);
    const auto lo = static_cast<unsigned char>(text[i]);
    const int h = HexDigit(hi);
    if (h < 0) return core::Error::Plain(InvalidByteError(hi));
    const int l = HexDigit(lo);
    if (l < 0) return core::Error::Plain(InvalidByteError(lo));
    out.push_back(static_cast<std::uint8_t>(h << 4 | l));
  }
  // For "abz" the result is the invalid-byte error for 'z'. For "abc" it is the odd-length error,
  // because 'c' is a valid digit.
  if (text.size() % 2 == 1) {
    const auto last = static_cast<unsigned char>(text.back());
    if (HexDigit(last) < 0) return core::Error::Plain(InvalidByteError(last));
    return core::Error::Plain("hex: odd length hex string");
  }
  return out;
}

}  // namespace

std::string Uuid::String() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A hyphen goes before bytes 4, 6, 8 and 10, which gives digit groups of 8-4-4-4-12. The 32
    // digits and 4 hyphens make the 36 characters reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

core::Result<Uuid> hexToUuid(std::string_view text) {
  auto decoded = DecodeHex(text);
  if (!decoded.ok()) return decoded.error();
  // A valid hexadecimal text of the wrong size ends here; 30 digits give "got 15 bytes". A
  // hyphenated UUID fails earlier, at its first '-'.
  if (decoded->size() != 16) {
    return core::Error::Plain("invalid UUID (got " + std::to_string(decoded->size()) + " bytes)");
  }
  Uuid uuid;
  for (std::size_t i = 0; i < 16; ++i) uuid.bytes[i] = (*decoded)[i];
  return uuid;
}

}  // namespace hardware_info
