/*
 * Converts errors to and from google.rpc.Status, and holds the single shared end-of-stream error.
 */
#include "rpc/status_proto.h"

#include "rpc/errors.h"

namespace rpc {

const core::Error& EndOfStream() {
  // A function-local static, so every call returns the same object.
  static const core::Error eof = core::Error::Plain("EOF");
  return eof;
}

google::rpc::Status ToStatusProto(const core::Error& err) {
  google::rpc::Status s;
  s.set_code(static_cast<int>(err.code()));
  s.set_message(err.message());
  return s;
}

core::Status FromStatusProto(const google::rpc::Status& status) {
  if (status.code() == 0) return {};
  const int code = status.code();
  // Codes outside the known range keep their meaning as "unknown".
  const auto c = code > 0 && code <= static_cast<int>(core::Code::kUnauthenticated)
                     ? static_cast<core::Code>(code)
                     : core::Code::kUnknown;
  // Example: a code of -3, or any code above kUnauthenticated, becomes kUnknown; the original
  // message is kept either way.
  return core::Error::Status(c, status.message());
}

}  // namespace rpc
