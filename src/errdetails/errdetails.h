#pragma once

#include <string>
#include <string_view>

#include "core/status.h"
#include "rpc/errdetails/error_details.pb.h"
#include "rpc/errfields/error_fields.pb.h"

// The JSON forms of error details: an error's code, message and target, and per-field error lists.
// Written compact with keys in ascending order and "<", ">", "&" escaped; read back with a JSON parser
// whose error is returned unchanged, leaving the message as it was.
namespace errdetails {

// {"code":...,"message":...,"target":...}: the code by its google.rpc.Code name (12 as
// "NOT_IMPLEMENTED", an unnamed code as its digits), empty texts left out. An absent detail is
// {"code":"OK"}.
core::Result<std::string> MarshalJSON(const atlas::rpc::TargetInfo* info);
// An object of texts. The code is read by name in any letter case ("NOT_IMPLEMENTED" too); missing or
// empty is 0, anything else 2 (UNKNOWN).
core::Status UnmarshalJSON(atlas::rpc::TargetInfo& info, std::string_view json);

// Appends `message` to the list of `field`, creating the list if needed.
void AddField(atlas::rpc::FieldInfo& info, const std::string& field, const std::string& message);
// {"field":["message",...],...}
core::Result<std::string> MarshalJSON(const atlas::rpc::FieldInfo& info);
// An object of arrays of texts (null counts as none), added in array order to what `info` holds.
core::Status UnmarshalJSON(atlas::rpc::FieldInfo& info, std::string_view json);

}  // namespace errdetails
