#pragma once

#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

#include <string>
#include <string_view>

#include "core/status.h"

// The JSON mapping of messages that may hold resource identifiers. Protobuf's own mapping writes an
// Identifier as an object of its three fields; this one writes it in its text form, by MarshalJSONPB,
// wherever it stands (the message itself, a field, an element of a list, a value of a map) and reads
// it back there by UnmarshalJSONPB. Everything else is protobuf's mapping as it is, with the same
// options and the same errors. An identifier inside a google.protobuf.Any keeps protobuf's form.
namespace resource {

// Protobuf's JSON of `message` (util::MessageToJsonString), each Identifier written as a JSON string.
// The error, if any, is protobuf's, except for a message that holds messages nested more than 100
// levels deep (built in code): protobuf would overflow the stack encoding it before refusing it, so
// it is refused first with "message is deeper than 100 levels".
core::Result<std::string> MessageToJsonString(const google::protobuf::Message& message,
                                              const google::protobuf::util::JsonPrintOptions& options = {});

// Reads JSON into `message` by protobuf's mapping (util::JsonStringToMessage). At an Identifier's
// place a JSON text, number, boolean or null is read by UnmarshalJSONPB, so "app/t/42" and null both
// read (null as a present, empty identifier); an object is read as protobuf reads it, so the form of
// protobuf's own mapping reads too. Protobuf's error, if any, is returned unchanged. From where the
// input stops being strict JSON, it goes to protobuf as it is.
core::Status JsonStringToMessage(std::string_view json, google::protobuf::Message& message,
                                 const google::protobuf::util::JsonParseOptions& options = {});

}  // namespace resource
