/*
 * Turns YAML text into the run and environment configuration records with yaml-cpp, checking each
 * scalar the way a strict typed decoder does. Parse loads the document and calls the Decode
 * overload for the record type. Each record overload hands DecodeRecord a table of Field entries,
 * whose Decoder closures write straight into members of the record being filled and recurse into
 * the overloads for text, bool, integers, lists and nested records. ParseInteger, LooksLikeFloat
 * and ScalarTag classify scalars for both the checks and the error text built by Mismatch. The
 * first failing value stops decoding, and its status becomes the result.
 */
#include "conf/yaml_decode.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace conf {
namespace {

using Decoder = std::function<core::Status(const YAML::Node&)>;

// One key of a record table; decode writes that key's value into a member bound when the table is
// built.
struct Field {
  std::string_view key;
  Decoder decode;
};

bool OneOf(std::string_view text, std::initializer_list<std::string_view> options) {
  for (std::string_view o : options) {
    if (text == o) return true;
  }
  return false;
}

// Only these three spellings resolve to !!bool; yes/no/on/off are accepted by the bool decoder
// alone, so messages show them as !!str.
bool PlainTrue(std::string_view s) { return OneOf(s, {"true", "True", "TRUE"}); }
bool PlainFalse(std::string_view s) { return OneOf(s, {"false", "False", "FALSE"}); }

// Sign and magnitude are kept apart so each target type judges its own range, e.g.
// "-9223372036854775808" has magnitude 2^63, which fits here but not as a positive int64.
struct Integer {
  bool negative = false;
  bool overflow = false;  // the magnitude does not fit 64 bits
  std::uint64_t magnitude = 0;
};

// An integer scalar: optional sign, then decimal, 0x/0o/0b with their digits, or a leading 0 for
// octal; "_" anywhere after the sign is a separator.
std::optional<Integer> ParseInteger(std::string_view text) {
  Integer result;
  // At most one sign, and only as the first character; a sign after "_" or a second sign fails
  // later as a non-digit.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    result.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Separators are stripped before the prefix test, so "0_x1F" reads as hex 31 and "1_000" as
  // 1000.
  std::string digits;
  for (char c : text) {
    if (c != '_') digits += c;
  }
  unsigned base = 10;
  std::string_view d = digits;
  // Requiring more than two characters keeps a bare "0x" out of this case; it then reaches the
  // leading-zero case, leaves "x" and fails.
  if (d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X')) {
    base = 16;
    d.remove_prefix(2);
  } else if (d.size() > 2 && d[0] == '0' && (d[1] == 'o' || d[1] == 'O')) {
    base = 8;
    d.remove_prefix(2);
  } else if (d.size() > 2 && d[0] == '0' && (d[1] == 'b' || d[1] == 'B')) {
    base = 2;
    d.remove_prefix(2);
  } else if (d.size() > 1 && d[0] == '0') {
    base = 8;
    d.remove_prefix(1);
  }
  // An empty string, a bare sign or only separators leaves no digits and is not an integer.
  if (d.empty()) return std::nullopt;
  for (char c : d) {
    unsigned v = 0;
    if (c >= '0' && c <= '9') {
      v = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Letters a–f pass the digit scan in every base; this check rejects them, and any digit too
    // large, outside hex.
    if (v >= base) return std::nullopt;
    // Tests magnitude*base+v <= 2^64-1 without overflowing; once set, overflow stays set while the
    // loop continues with a wrapped magnitude that callers must ignore.
    if (result.magnitude > (std::numeric_limits<std::uint64_t>::max() - v) / base) result.overflow = true;
    result.magnitude = result.magnitude * base + v;
  }
  return result;
}

// Resolves plain scalars to !!float: the YAML infinity and NaN spellings, or text with a dot or
// exponent letter that strtod consumes entirely. Any x or n is refused, so strtod's hex floats and
// inf/nan words don't count; "1e3" and "3." are floats, "1.2.3" is not.
bool LooksLikeFloat(std::string_view s) {
  if (OneOf(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF", ".nan", ".NaN",
                ".NAN"})) {
    return true;
  }
  if (s.find_first_of(".eE") == std::string_view::npos) return false;
  const std::string text(s);
  char* end = nullptr;
  errno = 0;
  std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && s.find_first_of("xXnN") == std::string_view::npos;
}

// yaml-cpp tags plain scalars "?"; an empty tag is treated the same.
bool IsPlain(const YAML::Node& node) { return node.Tag() == "?" || node.Tag().empty(); }

// The scalar's tag the way YAML names it in messages: resolved for plain scalars, "!!str" for quoted.
std::string ScalarTag(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  if (IsPlain(node)) {
    const std::string& s = node.Scalar();
    // Booleans are tested before integers, and integers before floats, so "0x10" resolves to
    // !!int.
    if (PlainTrue(s) || PlainFalse(s)) return "!!bool";
    if (ParseInteger(s)) return "!!int";
    if (LooksLikeFloat(s)) return "!!float";
    return "!!str";
  }
  // The non-specific "!" tag is what yaml-cpp gives quoted scalars.
  if (tag == "!") return "!!str";
  constexpr std::string_view kCore = "tag:yaml.org,2002:";
  // E.g. "tag:yaml.org,2002:int" becomes "!!int"; any other tag is reported verbatim.
  if (tag.starts_with(kCore)) return "!!" + tag.substr(kCore.size());
  return tag;
}

std::string LinePrefix(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  if (mark.is_null()) return "yaml: ";
  return "yaml: line " + std::to_string(mark.line + 1) + ": ";
}

core::Error Mismatch(const YAML::Node& node, std::string_view into) {
  std::string text = LinePrefix(node) + "cannot unmarshal ";
  if (node.IsScalar()) {
    text += ScalarTag(node) + " `" + node.Scalar() + "`";
  } else if (node.IsSequence()) {
    text += "!!seq";
  } else {
    text += "!!map";
  }
  text += " into ";
  text += into;
  return core::Error::Plain(std::move(text));
}

// An explicitly tagged scalar is taken as what its tag says, a plain one as what it resolves to.
bool IsIntegerScalar(const YAML::Node& node) {
  // Plain scalars pass whatever they resolve to, leaving ParseInteger to judge; a quoted "5"
  // resolves to !!str and is refused, while "!!int 5" is taken.
  return node.IsScalar() && (IsPlain(node) || ScalarTag(node) == "!!int");
}

core::Status Decode(const YAML::Node& node, std::string& out);
core::Status Decode(const YAML::Node& node, bool& out);
core::Status Decode(const YAML::Node& node, std::int64_t& out);
core::Status Decode(const YAML::Node& node, std::uint16_t& out);
core::Status Decode(const YAML::Node& node, std::vector<std::string>& out);
core::Status Decode(const YAML::Node& node, configure::GrpcEndpoint& out);
core::Status Decode(const YAML::Node& node, ServerConfig& c);
core::Status Decode(const YAML::Node& node, RunConfig& c);
core::Status Decode(const YAML::Node& node, EnvsConfig& c);

core::Status Decode(const YAML::Node& node, std::string& out) {
  if (node.IsNull()) {
    out.clear();
    return {};
  }
  // Any scalar is taken verbatim whatever its tag; only sequences and maps fail.
  if (!node.IsScalar()) return Mismatch(node, "string");
  out = node.Scalar();
  return {};
}

core::Status Decode(const YAML::Node& node, bool& out) {
  if (node.IsNull()) {
    out = false;
    return {};
  }
  // Only plain or explicitly !!bool scalars qualify, so a quoted "true" fails.
  if (node.IsScalar() && (IsPlain(node) || ScalarTag(node) == "!!bool")) {
    const std::string& s = node.Scalar();
    if (PlainTrue(s) || OneOf(s, {"yes", "Yes", "YES", "on", "On", "ON"})) {
      out = true;
      return {};
    }
    if (PlainFalse(s) || OneOf(s, {"no", "No", "NO", "off", "Off", "OFF"})) {
      out = false;
      return {};
    }
  }
  return Mismatch(node, "bool");
}

core::Status Decode(const YAML::Node& node, std::int64_t& out) {
  if (node.IsNull()) {
    out = 0;
    return {};
  }
  if (IsIntegerScalar(node)) {
    if (auto v = ParseInteger(node.Scalar()); v && !v->overflow) {
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (!v->negative && v->magnitude <= kMax) {
        out = static_cast<std::int64_t>(v->magnitude);
        return {};
      }
      // The negative side allows one more, so magnitude 2^63 gives the int64 minimum; e.g. "-5":
      // ~5+1 is 2^64-5, which converts to -5.
      if (v->negative && v->magnitude <= kMax + 1) {
        // Two's complement negation in unsigned arithmetic, then the value it stands for.
        out = static_cast<std::int64_t>(~v->magnitude + 1);
        return {};
      }
    }
  }
  return Mismatch(node, "int64");
}

core::Status Decode(const YAML::Node& node, std::uint16_t& out) {
  if (node.IsNull()) {
    out = 0;
    return {};
  }
  if (IsIntegerScalar(node)) {
    if (auto v = ParseInteger(node.Scalar()); v && !v->overflow) {
      // Zero passes with either sign, so "-0" gives 0; any other negative value, or one above
      // 65535, fails.
      if (v->magnitude == 0 || (!v->negative && v->magnitude <= std::numeric_limits<std::uint16_t>::max())) {
        out = static_cast<std::uint16_t>(v->magnitude);
        return {};
      }
    }
  }
  return Mismatch(node, "uint16");
}

core::Status Decode(const YAML::Node& node, std::vector<std::string>& out) {
  // Cleared first, so a repeated key replaces the list; after a failing item the list keeps the
  // items decoded before it.
  out.clear();
  if (node.IsNull()) return {};
  if (!node.IsSequence()) return Mismatch(node, "[]string");
  for (const YAML::Node& item : node) {
    std::string text;
    // Items go through the string decoder, so a null item becomes "" and a nested list or map
    // fails.
    if (auto s = Decode(item, text); !s.ok()) return s;
    out.push_back(std::move(text));
  }
  return {};
}

template <typename T>
Decoder Into(T& member) {
  // Captures the member by reference, so the Decoder is valid only while the record exists, as it
  // is within one DecodeRecord call.
  return [&member](const YAML::Node& node) { return Decode(node, member); };
}

// A record from a mapping: known keys decoded in document order, the rest ignored; null leaves the
// record as it is (zero).
core::Status DecodeRecord(const YAML::Node& node, std::string_view type_name,
                          std::initializer_list<Field> fields) {
  if (node.IsNull()) return {};
  if (!node.IsMap()) return Mismatch(node, type_name);
  for (const auto& entry : node) {
    // A non-scalar key can match no field and is skipped.
    if (!entry.first.IsScalar()) continue;
    const std::string& key = entry.first.Scalar();
    // The first field with the key wins. A key that appears twice is decoded twice in document
    // order, so for a scalar member the later value stays.
    for (const Field& field : fields) {
      if (field.key != key) continue;
      if (auto s = field.decode(entry.second); !s.ok()) return s;
      break;
    }
  }
  return {};
}

core::Status Decode(const YAML::Node& node, configure::GrpcEndpoint& out) {
  return DecodeRecord(node, "configure::GrpcEndpoint",
                      {{"Url", Into(out.Url)}, {"IsSecure", Into(out.IsSecure)}});
}

// The four service records share this one-key shape; only the type name in messages differs.
template <typename Service>
core::Status DecodeService(const YAML::Node& node, Service& out, std::string_view type_name) {
  return DecodeRecord(node, type_name, {{"Addr", Into(out.Addr)}});
}

core::Status Decode(const YAML::Node& node, ServerConfig& c) {
  return DecodeRecord(node, "conf::ServerConfig",
                      {
                          {"RunMode", Into(c.RunMode)},
                          {"ServerHost", Into(c.ServerHost)},
                          {"HttpPort", Into(c.HttpPort)},
                          {"AllowDelay", Into(c.AllowDelay)},
                          {"Topics", Into(c.Topics)},
                          {"SendStateDataInterval", Into(c.SendStateDataInterval)},
                          {"SessionHeartbeatInterval", Into(c.SessionHeartbeatInterval)},
                          {"HeartNotRecvAllow", Into(c.HeartNotRecvAllow)},
                          {"SendMainArmJointInterval", Into(c.SendMainArmJointInterval)},
                          {"LowerHook", Into(c.LowerHook)},
                          {"PutAwayHook", Into(c.PutAwayHook)},
                          {"StartRotate", Into(c.StartRotate)},
                          {"StopRotate", Into(c.StopRotate)},
                      });
}

core::Status Decode(const YAML::Node& node, RunConfig& c) {
  return DecodeRecord(node, "conf::RunConfig", {{"Server", Into(c.Server)}});
}

core::Status Decode(const YAML::Node& node, EnvsConfig& c) {
  // Lambdas rather than Into, so each service passes its own type name to mismatch messages.
  return DecodeRecord(
      node, "conf::EnvsConfig",
      {
          {"ApiServer",
           [&](const YAML::Node& n) { return DecodeService(n, c.ApiServer, "conf::ApiServer"); }},
          {"GormServer",
           [&](const YAML::Node& n) { return DecodeService(n, c.GormServer, "conf::GormServer"); }},
          {"Tunnel", [&](const YAML::Node& n) { return DecodeService(n, c.Tunnel, "conf::Tunnel"); }},
          {"SessionServer",
           [&](const YAML::Node& n) { return DecodeService(n, c.SessionServer, "conf::SessionServer"); }},
      });
}

template <typename T>
core::Result<T> Parse(std::string_view yaml) {
  try {
    const YAML::Node root = YAML::Load(std::string(yaml));
    // Value-initialised, so missing keys leave members zero; an empty document loads as a null
    // root, which DecodeRecord accepts unchanged.
    T value{};
    if (auto s = Decode(root, value); !s.ok()) return s.error();
    return value;
  } catch (const YAML::Exception& e) {
    std::string text = "yaml: ";
    // Syntax errors carry 0-based line and column, printed from 1; without a mark only the reason
    // follows the prefix.
    if (!e.mark.is_null()) {
      text +=
          "line " + std::to_string(e.mark.line + 1) + ", column " + std::to_string(e.mark.column + 1) + ": ";
    }
    text += e.msg;
    return core::Error::Plain(std::move(text));
  } catch (const std::exception& e) {
    // Other standard exceptions from loading or decoding become plain errors with the same prefix.
    return core::Error::Plain(std::string("yaml: ") + e.what());
  }
}

}  // namespace

core::Result<RunConfig> ParseRunConfig(std::string_view yaml) { return Parse<RunConfig>(yaml); }
core::Result<EnvsConfig> ParseEnvsConfig(std::string_view yaml) { return Parse<EnvsConfig>(yaml); }

}  // namespace conf
