/*
 * Builds errors as shared immutable nodes and walks their cause chains. Every factory makes a
 * fresh node, so each new error is distinct to Is until copied, and wrapping keeps the cause's
 * node in the chain.
 */
#include "core/error.h"

namespace core {

Error Error::Plain(std::string text) {
  auto node = std::make_shared<Node>();
  node->message = std::move(text);
  return Error(std::move(node));
}

Error Error::Status(Code code, std::string message) {
  auto node = std::make_shared<Node>();
  node->has_status = true;
  // kOk cannot mark an error, so it is stored as kUnknown.
  node->code = code == Code::kOk ? Code::kUnknown : code;
  node->message = std::move(message);
  return Error(std::move(node));
}

Error Error::Wrap(std::string text, const Error& cause) {
  auto node = std::make_shared<Node>();
  node->message = std::move(text);
  // The copy shares the cause's node, so Is still finds the original error through the wrapper.
  node->cause = std::make_shared<const Error>(cause);
  return Error(std::move(node));
}

Error Error::WrapStatus(Code code, std::string message, const Error& cause) {
  auto node = std::make_shared<Node>();
  node->has_status = true;
  node->code = code == Code::kOk ? Code::kUnknown : code;
  node->message = std::move(message);
  node->cause = std::make_shared<const Error>(cause);
  return Error(std::move(node));
}

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->SameAs(target)) return true;
  }
  return false;
}

bool Error::IsCode(Code c) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    // Only status errors match: a plain error reports kUnknown from code() yet is not found by
    // IsCode(kUnknown).
    if (e->has_status() && e->code() == c) return true;
  }
  return false;
}

std::string_view CodeName(Code code) {
  switch (code) {
    case Code::kOk: return "OK";
    case Code::kCanceled: return "CANCELLED";
    case Code::kUnknown: return "UNKNOWN";
    case Code::kInvalidArgument: return "INVALID_ARGUMENT";
    case Code::kDeadlineExceeded: return "DEADLINE_EXCEEDED";
    case Code::kNotFound: return "NOT_FOUND";
    case Code::kAlreadyExists: return "ALREADY_EXISTS";
    case Code::kPermissionDenied: return "PERMISSION_DENIED";
    case Code::kResourceExhausted: return "RESOURCE_EXHAUSTED";
    case Code::kFailedPrecondition: return "FAILED_PRECONDITION";
    case Code::kAborted: return "ABORTED";
    case Code::kOutOfRange: return "OUT_OF_RANGE";
    case Code::kUnimplemented: return "UNIMPLEMENTED";
    case Code::kInternal: return "INTERNAL";
    case Code::kUnavailable: return "UNAVAILABLE";
    case Code::kDataLoss: return "DATA_LOSS";
    case Code::kUnauthenticated: return "UNAUTHENTICATED";
  }
  // Values outside the enum fall through to UNKNOWN.
  return "UNKNOWN";
}

}  // namespace core
