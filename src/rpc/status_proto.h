#pragma once

#include "core/error.h"
#include "core/status.h"
#include "google/rpc/status.pb.h"

namespace rpc {

// The gRPC status of an error as google.rpc.Status: an error that carries a
// status gives its code and message, any other error UNKNOWN with its text.
google::rpc::Status ToStatusProto(const core::Error& err);

// Code 0 is success; any other code an error with the status's code and message.
core::Status FromStatusProto(const google::rpc::Status& status);

}  // namespace rpc
