#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace core {

// gRPC status codes, numbered as on the wire.
enum class Code : int {
  kOk = 0,
  kCanceled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};

// An error: either a gRPC status (code and message) or plain text, optionally
// wrapping the error that caused it. Copies share one immutable node, so an
// error compares as "the same" as the value it was copied from: that identity
// is what Is() tests, the way sentinel errors are recognised through wrapping.
class Error {
 public:
  // A plain error: only text. When it crosses the tunnel it becomes UNKNOWN.
  static Error Plain(std::string text);
  // A gRPC status error; `code` must not be kOk.
  static Error Status(Code code, std::string message);
  // A new plain error with text `text` that wraps `cause`.
  static Error Wrap(std::string text, const Error& cause);
  // A new gRPC status error that wraps `cause`.
  static Error WrapStatus(Code code, std::string message, const Error& cause);

  const std::string& message() const { return node_->message; }
  // The status code; a plain error reports kUnknown.
  Code code() const { return node_->has_status ? node_->code : Code::kUnknown; }
  bool has_status() const { return node_->has_status; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return node_->cause.get(); }

  // True when this error or any error it wraps is `target` (the same value,
  // not merely equal text).
  bool Is(const Error& target) const;
  // True when this error or any error it wraps carries status code `code`.
  bool IsCode(Code code) const;

  // Same node: one is a copy of the other.
  bool SameAs(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node {
    bool has_status = false;
    Code code = Code::kUnknown;
    std::string message;
    std::shared_ptr<const Error> cause;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

std::string_view CodeName(Code code);

// How errors appear in log records: their message.
inline std::string LogText(const Error& e) { return e.message(); }

}  // namespace core
