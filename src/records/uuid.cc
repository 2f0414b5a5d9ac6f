/*
 * Implements the 16-byte UUID value: parsing and printing its text forms, reading its
 * version-specific fields, and converting it to and from binary, JSON, column values and the UUID
 * protobuf message. Every decoder builds its result first and assigns to the value only on
 * success, so a failed call leaves the value unchanged. Parse checks the text's length first,
 * which lets ReadHex index without bounds checks. UnmarshalText, Scan and the JSON path all reach
 * Parse.
 */
#include "records/uuid.h"

#include <optional>

#include "unitext/unitext.h"
#include "utils/uuid.pb.h"

namespace gormtype {
namespace {

core::Error WrongLength(std::size_t n) {
  return core::Error::Plain("invalid UUID (got " + std::to_string(n) + " bytes)");
}

core::Error BadFormat() { return core::Error::Plain("invalid UUID format"); }

// Gives -1 for any character that is not a hexadecimal digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the 16 bytes of 32 hexadecimal digits at `text`, skipping the hyphens of the canonical form
// when `hyphens` is set.
bool ReadHex(std::string_view text, bool hyphens, UUID::Array& out) {
  // Does not check bounds, so callers pass exactly 36 characters with hyphens or 32 without.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Byte indices 4, 6, 8 and 10 follow the 8th, 12th, 16th and 20th digit.
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (text[pos] != '-') return false;
      ++pos;
    }
    const int hi = HexDigit(text[pos]);
    const int lo = HexDigit(text[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    // For example, "3f" gives 0x3f.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    pos += 2;
  }
  return true;
}

// Folds ASCII letters only.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// `text` in double quotes, with quotes, backslashes and bytes outside printable ASCII escaped.
std::string Quoted(std::string_view text) {
  // For example, a byte 0x01 is written as \x01 and a quote as \".
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The four hexadecimal digits of a \u escape at `at`.
std::optional<std::uint32_t> Hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int d = HexDigit(s[i]);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  return v;
}

// The text of `data` when it is one JSON string (surrounding white space aside), else nullopt.
std::optional<std::string> JsonString(std::string_view data) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!data.empty() && space(data.front())) data.remove_prefix(1);
  while (!data.empty() && space(data.back())) data.remove_suffix(1);
  if (data.size() < 2 || data.front() != '"' || data.back() != '"') return std::nullopt;
  const std::string_view body = data.substr(1, data.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // A raw quote or a control byte inside the body makes the input something other than one JSON
    // string.
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == body.size()) return std::nullopt;
    switch (body[i]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto cp = Hex4(body, i + 1);
        if (!cp) return std::nullopt;
        i += 4;
        if (*cp >= 0xd800 && *cp <= 0xdbff) {  // a surrogate pair
          if (i + 2 >= body.size() || body[i + 1] != '\\' || body[i + 2] != 'u') return std::nullopt;
          auto low = Hex4(body, i + 3);
          if (!low || *low < 0xdc00 || *low > 0xdfff) return std::nullopt;
          cp = 0x10000 + ((*cp - 0xd800) << 10) + (*low - 0xdc00);
          i += 6;
        } else if (*cp >= 0xdc00 && *cp <= 0xdfff) {
          return std::nullopt;
        }
        unitext::AppendUtf8(out, *cp);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::uint32_t BigEndian32(const UUID::Array& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

std::uint16_t BigEndian16(const UUID::Array& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

}  // namespace

core::Result<UUID> UUID::Parse(std::string_view text) {
  Array bytes{};
  // The length selects the form: 36 canonical, 45 urn, 38 braced, 32 bare. Each form except the
  // bare one is reduced to the canonical 36 characters for ReadHex.
  switch (text.size()) {
    case 36:
      break;
    case 36 + 9:
      if (!EqualFold(text.substr(0, 9), "urn:uuid:")) {
        return core::Error::Plain("invalid urn prefix: " + Quoted(text.substr(0, 9)));
      }
      text.remove_prefix(9);
      break;
    case 36 + 2:
      if (text.front() != '{' || text.back() != '}') return BadFormat();
      text = text.substr(1, 36);
      break;
    case 32:
      if (!ReadHex(text, false, bytes)) return BadFormat();
      return UUID(bytes);
    default:
      return core::Error::Plain("invalid UUID length: " + std::to_string(text.size()));
  }
  if (!ReadHex(text, true, bytes)) return BadFormat();
  return UUID(bytes);
}

std::string UUID::String() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes_[i] >> 4];
    out += kHex[bytes_[i] & 0xf];
  }
  return out;
}

std::string UUID::URN() const { return "urn:uuid:" + String(); }

// Reads the leading bits of byte 8. For example, 0xa1 (10xxxxxx) is kRFC4122 and 0xd0 (110xxxxx)
// is kMicrosoft.
UUID::Variant UUID::variant() const {
  const std::uint8_t b = bytes_[8];
  if ((b & 0x80) == 0) return Variant::kReserved;
  if ((b & 0xc0) == 0x80) return Variant::kRFC4122;
  if ((b & 0xe0) == 0xc0) return Variant::kMicrosoft;
  return Variant::kFuture;
}

std::int64_t UUID::Time() const {
  switch (Version()) {
    case 6:
      // In version 6, time_high (bytes 0 to 3) shifted by 28, time_mid (bytes 4 and 5) shifted by
      // 12, and the low 12 bits of bytes 6 and 7 are read from most to least significant.
      return static_cast<std::int64_t>(BigEndian32(bytes_, 0)) << 28 |
             static_cast<std::int64_t>(BigEndian16(bytes_, 4)) << 12 | (BigEndian16(bytes_, 6) & 0xfff);
    case 7: {
      // Milliseconds since 1970 in the first 48 bits; 1970 lies 122192928000000000 intervals after 1582.
      const std::int64_t ms =
          static_cast<std::int64_t>(BigEndian32(bytes_, 0)) << 16 | BigEndian16(bytes_, 4);
      // For example, ms = 1 gives 10000 + 122192928000000000.
      return ms * 10000 + 122192928000000000;
    }
    default:
      // In the layout of versions 1 and 2, bytes 0 to 3 hold the low 32 bits, bytes 4 and 5 bits
      // 32 to 47, and the 12 bits of bytes 6 and 7 below the version nibble bits 48 to 59.
      return static_cast<std::int64_t>(BigEndian32(bytes_, 0)) |
             static_cast<std::int64_t>(BigEndian16(bytes_, 4)) << 32 |
             static_cast<std::int64_t>(BigEndian16(bytes_, 6) & 0xfff) << 48;
  }
}

std::array<std::uint8_t, 6> UUID::NodeID() const {
  std::array<std::uint8_t, 6> node{};
  std::copy(bytes_.begin() + 10, bytes_.end(), node.begin());
  return node;
}

std::uint32_t UUID::ID() const { return BigEndian32(bytes_, 0); }

std::string UUID::MarshalBinary() const { return std::string(bytes_.begin(), bytes_.end()); }

core::Status UUID::UnmarshalBinary(std::string_view data) {
  // The length is checked before copying, so a refused input leaves the bytes as they were.
  if (data.size() != bytes_.size()) return WrongLength(data.size());
  std::copy(data.begin(), data.end(), bytes_.begin());
  return {};
}

core::Status UUID::UnmarshalText(std::string_view text) {
  auto parsed = Parse(text);
  if (!parsed.ok()) return parsed.error();
  *this = *parsed;
  return {};
}

// Wrapped in records::Bytes so that it binds as one value.
records::Expr UUID::GormValue() const { return {"?", {records::Bytes{MarshalBinary()}}}; }

core::Status UUID::Scan(const records::Value& value) {
  std::string_view text;
  // Null leaves the value as it was.
  if (std::holds_alternative<records::Null>(value)) return {};
  if (const auto* bytes = std::get_if<records::Bytes>(&value)) {
    if (bytes->data.empty()) return {};
    // A byte string of another length, such as 36 bytes of canonical text, is read as text below.
    if (bytes->data.size() == bytes_.size()) return UnmarshalBinary(bytes->data);
    text = bytes->data;
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    if (s->empty()) return {};
    text = *s;
  } else {
    return core::Error::Plain("Scan: unable to scan type " + std::string(records::KindName(value)) +
                              " into UUID");
  }
  auto parsed = Parse(text);
  // The prefix marks Parse's message as a Scan error.
  if (!parsed.ok()) return core::Error::Plain("Scan: " + parsed.error().message());
  *this = *parsed;
  return {};
}

std::string UUID::MarshalJSON() const { return "\"" + String() + "\""; }

core::Status UUID::UnmarshalJSON(std::string_view data) {
  // Exactly 16 bytes are always taken as raw bytes, even when they form a quoted string.
  if (data.size() == bytes_.size()) return UnmarshalBinary(data);
  const std::optional<std::string> text = JsonString(data);
  // Input that is not a JSON string reports its own length.
  if (!text) return WrongLength(data.size());
  return UnmarshalText(*text);
}

}  // namespace gormtype

namespace protobuf {

// An absent message is an error; otherwise the uuid field must be exactly 16 bytes, as
// UnmarshalBinary requires.
core::Result<gormtype::UUID> ToUUID(const utils::UUID* message) {
  if (message == nullptr) return core::Error::Plain("pbUuid is nil");
  gormtype::UUID value;
  if (core::Status s = value.UnmarshalBinary(message->uuid()); !s.ok()) return s.error();
  return value;
}

}  // namespace protobuf
