/*
 * Decodes UTF-8 by hand, one sequence at a time through DecodeOne, and uses ICU only for the
 * per-code-point case mappings and the White_Space test. The case mappings and the left end of
 * TrimSpace walk forward with DecodeOne; the right end of TrimSpace steps back with LastSequence,
 * which tries suffixes of one to four bytes. A byte that DecodeOne rejects is copied or split off
 * unchanged, one byte at a time, so no input is lost.
 */
#include "unitext/unitext.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace unitext {
namespace {

unsigned char Byte(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// False when i is past the end, so a truncated sequence is rejected instead of read beyond the
// text.
bool InRange(std::string_view text, std::size_t i, unsigned char lo, unsigned char hi) {
  return i < text.size() && Byte(text, i) >= lo && Byte(text, i) <= hi;
}

template <typename Map>
std::string MapCodePoints(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t c = 0;
    const std::size_t n = DecodeOne(text, c);
    if (n == 0) {
      // An ill-formed byte is copied as it is and the walk goes on from the next byte.
      out.push_back(text.front());
      text.remove_prefix(1);
      continue;
    }
    AppendUtf8(out, static_cast<char32_t>(map(static_cast<UChar32>(c))));
    text.remove_prefix(n);
  }
  return out;
}

// The length of the last well-formed sequence of `text`, 0 when it does not end with one.
std::size_t LastSequence(std::string_view text, char32_t& code_point) {
  // Shortest suffix first, and the decoded length must equal the suffix length: for "é" (C3 A9), n
  // = 1 gives A9, which DecodeOne rejects, then n = 2 decodes both bytes and returns 2.
  for (std::size_t n = 1; n <= 4 && n <= text.size(); ++n) {
    if (DecodeOne(text.substr(text.size() - n), code_point) == n) return n;
  }
  return 0;
}

}  // namespace

std::size_t DecodeOne(std::string_view text, char32_t& code_point) {
  if (text.empty()) return 0;
  const unsigned char b0 = Byte(text, 0);
  if (b0 < 0x80) {
    code_point = b0;
    return 1;
  }
  std::size_t n = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong two-byte forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    // After E0 the second byte must be A0 or more, which rules out overlong three-byte forms;
    // after ED it stops at 9F, which keeps out U+D800 to U+DFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    // After F0 the second byte must be 90 or more, which rules out overlong four-byte forms.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (!InRange(text, 1, lo, hi)) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (!InRange(text, i, 0x80, 0xBF)) return 0;
  }
  // The lead byte keeps its low 7 - n bits: for E2 82 AC, 0xE2 & 0x0F = 0x2, then (0x2 << 6 |
  // 0x02) = 0x82 and (0x82 << 6 | 0x2C) = 0x20AC.
  char32_t c = b0 & (0xFF >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (Byte(text, i) & 0x3F);
  code_point = c;
  return n;
}

// No range check; the boundaries 0x80, 0x800 and 0x10000 are where one more byte is needed.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string ToLower(std::string_view text) { return MapCodePoints(text, u_tolower); }

std::string ToUpper(std::string_view text) { return MapCodePoints(text, u_toupper); }

std::string_view TrimSpace(std::string_view text) {
  char32_t c = 0;
  while (true) {
    const std::size_t n = DecodeOne(text, c);
    // An ill-formed byte also ends the trim, since it is never treated as whitespace.
    if (n == 0 || !u_isUWhiteSpace(static_cast<UChar32>(c))) break;
    text.remove_prefix(n);
  }
  while (true) {
    const std::size_t n = LastSequence(text, c);
    if (n == 0 || !u_isUWhiteSpace(static_cast<UChar32>(c))) break;
    text.remove_suffix(n);
  }
  return text;
}

std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    char32_t c = 0;
    // The max with 1 makes an ill-formed byte its own one-byte piece and guarantees the loop
    // advances.
    const std::size_t n = std::max<std::size_t>(DecodeOne(text, c), 1);
    out.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

}  // namespace unitext
