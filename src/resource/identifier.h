#pragma once

#include <google/protobuf/util/json_util.h>

#include <string>
#include <string_view>

#include "resource.pb.h"

// Resource identifiers: which application, which kind of resource, which resource. The text form is
// the non-empty parts joined with "/"; it is read back by the number of its parts.
namespace resource {

struct IdentifierParts {
  std::string application_name;
  std::string resource_type;
  std::string resource_id;
};

// The parts trimmed of Unicode white space, the empty ones left out, the rest joined with "/".
// Nothing inside a part is changed.
std::string BuildString(std::string_view application_name, std::string_view resource_type,
                        std::string_view resource_id);

// Leading and trailing "/" removed, then at most three parts: an identifier; a type and an
// identifier; or an application, a type and an identifier (which keeps any further "/").
IdentifierParts ParseString(std::string_view text);

std::string MarshalText(const atlas::rpc::Identifier& id);

// The text form as a JSON string, "null" when the text form is empty.
std::string MarshalJSON(const atlas::rpc::Identifier& id);
// The same; the printer's options are not consulted.
std::string MarshalJSONPB(const atlas::rpc::Identifier& id,
                          const google::protobuf::util::JsonPrintOptions& options);

// Replaces all three fields with what the JSON string (or the bare text) holds; "null" and the JSON
// literal null give an empty identifier. Never fails: malformed input is read as text.
void UnmarshalJSON(atlas::rpc::Identifier& id, std::string_view json);
// The same; the parser's options are not consulted.
void UnmarshalJSONPB(atlas::rpc::Identifier& id, std::string_view json,
                     const google::protobuf::util::JsonParseOptions& options);

}  // namespace resource
