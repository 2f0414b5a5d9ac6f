/*
 * Converts between an Identifier's three fields and its slash-joined text form, and wraps that
 * text as a JSON string for the protobuf JSON hooks. Marshalling runs BuildString, then JSON
 * escaping. Unmarshalling runs JsonText, then ParseString, then overwrites all three fields. The
 * JSONPB variants ignore their options and forward.
 */
#include "resource/identifier.h"

#include <nlohmann/json.hpp>

#include "unitext/json_string.h"
#include "unitext/unitext.h"

namespace resource {
namespace {

constexpr std::string_view kNull = "null";

// A JSON string token is decoded, so that what MarshalJSON escapes comes back as it was. Anything
// else is taken as text with its surrounding quotes removed.
std::string JsonText(std::string_view json) {
  if (json.size() >= 2 && json.front() == '"' && json.back() == '"') {
    // Parsed without exceptions, so malformed text gives a discarded value and falls through to
    // stripping every leading and trailing quote: ""x" gives x.
    const auto value = nlohmann::json::parse(json, nullptr, false);
    if (value.is_string()) return value.get<std::string>();
  }
  while (!json.empty() && json.front() == '"') json.remove_prefix(1);
  while (!json.empty() && json.back() == '"') json.remove_suffix(1);
  return std::string(json);
}

}  // namespace

std::string BuildString(std::string_view application_name, std::string_view resource_type,
                        std::string_view resource_id) {
  std::string out;
  // Example: " app ", "" and "42" give "app/42"; all parts empty give the empty string.
  for (const std::string_view part : {application_name, resource_type, resource_id}) {
    const std::string_view trimmed = unitext::TrimSpace(part);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += '/';
    out += trimmed;
  }
  return out;
}

IdentifierParts ParseString(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::string_view parts[3];
  std::size_t count = 0;
  // At most two cuts, so the third part keeps any further slashes: "/a/b/c/d/" gives a, b and c/d.
  while (count < 2) {
    const std::size_t at = text.find('/');
    if (at == std::string_view::npos) break;
    parts[count++] = text.substr(0, at);
    text.remove_prefix(at + 1);
  }
  parts[count++] = text;
  IdentifierParts out;
  // Empty text yields one empty part, so every field stays empty.
  if (count == 1) {
    out.resource_id = parts[0];
  } else if (count == 2) {
    out.resource_type = parts[0];
    out.resource_id = parts[1];
  } else {
    out.application_name = parts[0];
    out.resource_type = parts[1];
    out.resource_id = parts[2];
  }
  return out;
}

std::string MarshalText(const atlas::rpc::Identifier& id) {
  return BuildString(id.application_name(), id.resource_type(), id.resource_id());
}

std::string MarshalJSON(const atlas::rpc::Identifier& id) {
  std::string text = MarshalText(id);
  // Written as the JSON string "null", which UnmarshalJSON reads back as empty.
  if (text.empty()) text = kNull;
  // Escaped as JSON requires: a quote or a backslash in a part must not end the string early.
  std::string out;
  unitext::AppendJsonString(out, text, unitext::JsonEscape::kRequired);
  return out;
}

std::string MarshalJSONPB(const atlas::rpc::Identifier& id, const google::protobuf::util::JsonPrintOptions&) {
  return MarshalJSON(id);
}

void UnmarshalJSON(atlas::rpc::Identifier& id, std::string_view json) {
  std::string text = JsonText(json);
  // Both the bare literal null and the string "null" arrive here as the text null.
  if (text == kNull) text.clear();
  IdentifierParts parts = ParseString(text);
  id.set_application_name(std::move(parts.application_name));
  id.set_resource_type(std::move(parts.resource_type));
  id.set_resource_id(std::move(parts.resource_id));
}

void UnmarshalJSONPB(atlas::rpc::Identifier& id, std::string_view json,
                     const google::protobuf::util::JsonParseOptions&) {
  UnmarshalJSON(id, json);
}

}  // namespace resource
