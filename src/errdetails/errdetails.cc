/*
 * Converts TargetInfo and FieldInfo messages to and from JSON text. Writing builds the text by
 * hand through an HTML-safe string escaper, with keys put in order by std::map or an explicit sort
 * so the output is stable. Reading parses through nlohmann::json into a map before filling the
 * message. Codes are written as google.rpc.Code names, with UNIMPLEMENTED spelled NOT_IMPLEMENTED
 * in both directions.
 */
#include "errdetails/errdetails.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "google/rpc/code.pb.h"
#include "schemas/schemas.h"
#include "unitext/json_string.h"
#include "unitext/unitext.h"

namespace errdetails {
namespace {

constexpr int kUnimplemented = google::rpc::UNIMPLEMENTED;
constexpr std::string_view kUnimplementedText = "NOT_IMPLEMENTED";

std::string CodeText(int code) {
  // UNIMPLEMENTED is written under the alternative name instead of the descriptor's; every other
  // value goes to schemas::EnumName.
  if (code == kUnimplemented) return std::string(kUnimplementedText);
  return schemas::EnumName(google::rpc::Code_descriptor(), code);
}

int CodeNumber(const std::string& text) {
  // UnmarshalJSON passes an empty string for an absent "code" key, so a missing code reads as OK.
  if (text.empty()) return google::rpc::OK;
  const std::string upper = unitext::ToUpper(text);
  // Names are matched after upper-casing, so "not_found" finds NOT_FOUND; a name the descriptor
  // lacks, such as NOT_IMPLEMENTED, falls to the next check.
  if (const auto* v = google::rpc::Code_descriptor()->FindValueByName(upper)) return v->number();
  if (upper == kUnimplementedText) return kUnimplemented;
  // Unrecognised text such as "bogus" becomes UNKNOWN instead of a parse error.
  return google::rpc::UNKNOWN;
}

void AppendString(std::string& out, std::string_view text) {
  unitext::AppendJsonString(out, text, unitext::JsonEscape::kHtmlSafe);
}

// The JSON literal null as the whole input reads as an empty object.
template <typename T>
core::Result<T> ParseObject(std::string_view json) {
  try {
    const auto value = nlohmann::json::parse(json);
    // With input "null", UnmarshalJSON for TargetInfo therefore clears message and target and sets
    // the code to OK.
    if (value.is_null()) return T{};
    return value.get<T>();
  } catch (const nlohmann::json::exception& e) {
    // Both syntax errors and type mismatches, such as a number where a string is expected, come
    // back as plain errors carrying the library's text.
    return core::Error::Plain(e.what());
  }
}

}  // namespace

core::Result<std::string> MarshalJSON(const atlas::rpc::TargetInfo* info) {
  std::map<std::string_view, std::string> fields;
  // The map holds only the present fields and orders them alphabetically as code, message, target.
  fields["code"] = CodeText(info == nullptr ? google::rpc::OK : info->code());
  if (info != nullptr && !info->message().empty()) fields["message"] = info->message();
  if (info != nullptr && !info->target().empty()) fields["target"] = info->target();
  std::string out = "{";
  for (const auto& [key, value] : fields) {
    // A size above 1 means something already follows the opening brace, so every field but the
    // first is preceded by a comma.
    if (out.size() > 1) out += ',';
    AppendString(out, key);
    out += ':';
    AppendString(out, value);
  }
  out += '}';
  return out;
}

core::Status UnmarshalJSON(atlas::rpc::TargetInfo& info, std::string_view json) {
  auto parsed = ParseObject<std::map<std::string, std::string>>(json);
  if (!parsed.ok()) return parsed.status();
  auto& fields = *parsed;
  // operator[] yields empty strings for absent keys, so all three fields are overwritten and a
  // missing message or target clears the old one.
  info.set_message(fields["message"]);
  info.set_target(fields["target"]);
  info.set_code(CodeNumber(fields["code"]));
  return {};
}

void AddField(atlas::rpc::FieldInfo& info, const std::string& field, const std::string& message) {
  (*info.mutable_fields())[field].add_values(message);
}

core::Result<std::string> MarshalJSON(const atlas::rpc::FieldInfo& info) {
  // Protobuf map iteration order is unspecified, so the keys are gathered by pointer and sorted to
  // make the output repeatable; the pointers stay valid because info is not changed while they are
  // used.
  std::vector<const std::string*> keys;
  for (const auto& entry : info.fields()) keys.push_back(&entry.first);
  std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return *a < *b; });
  std::string out = "{";
  for (const std::string* key : keys) {
    if (out.size() > 1) out += ',';
    AppendString(out, *key);
    out += ":[";
    const auto& values = info.fields().at(*key).values();
    for (int i = 0; i < values.size(); ++i) {
      if (i > 0) out += ',';
      AppendString(out, values[i]);
    }
    out += ']';
  }
  out += '}';
  return out;
}

core::Status UnmarshalJSON(atlas::rpc::FieldInfo& info, std::string_view json) {
  auto parsed = ParseObject<std::map<std::string, nlohmann::json>>(json);
  if (!parsed.ok()) return parsed.status();
  std::map<std::string, std::vector<std::string>> lists;
  try {
    for (const auto& [key, value] : *parsed) {
      // A null array is skipped; any other non-array value, or any non-string element, throws
      // here, before info is touched, because nothing is added until the loop below.
      if (!value.is_null()) lists[key] = value.get<std::vector<std::string>>();
    }
  } catch (const nlohmann::json::exception& e) {
    return core::Error::Plain(e.what());
  }
  // Keys are added in sorted order and messages in array order, appended to any lists info already
  // holds instead of replacing them.
  for (const auto& [key, messages] : lists) {
    for (const auto& message : messages) AddField(info, key, message);
  }
  return {};
}

}  // namespace errdetails
