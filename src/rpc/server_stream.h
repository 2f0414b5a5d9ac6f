#pragma once

#include <google/protobuf/message_lite.h>

#include <memory>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/status.h"
#include "rpc/metadata.h"

namespace rpc {

// The operations a streaming handler gets for its call. Concurrent SendMsg
// calls are serialised by the stream, and so are concurrent RecvMsg calls.
class ServerStream {
 public:
  virtual ~ServerStream() = default;

  // Adds to the response headers, which go out with the first message (or
  // the end of the call). Fails once they have gone out.
  virtual core::Status SetHeader(const Metadata& md) = 0;
  // Adds to the response headers and sends them now.
  virtual core::Status SendHeader(const Metadata& md) = 0;
  // Adds to the trailing metadata; ignored once the call has ended.
  virtual void SetTrailer(const Metadata& md) = 0;
  // The call context: ends when the call ends, at its deadline, or with the
  // connection that carries it.
  virtual const core::ContextPtr& Context() const = 0;
  virtual core::Status SendMsg(const google::protobuf::MessageLite& msg) = 0;
  // Fills `msg` with the next request; EndOfStream() after the last one.
  virtual core::Status RecvMsg(google::protobuf::MessageLite* msg) = 0;
};

// The call as the context-level helpers below see it; stored in the call
// context of every call served by this process.
class ServerTransportStream {
 public:
  virtual ~ServerTransportStream() = default;
  // The method path without a leading "/".
  virtual std::string Method() const = 0;
  virtual core::Status SetHeader(const Metadata& md) = 0;
  virtual core::Status SendHeader(const Metadata& md) = 0;
  // Unlike ServerStream::SetTrailer, reports a call that has already ended.
  virtual core::Status SetTrailer(const Metadata& md) = 0;
};

core::ContextPtr WithServerTransportStream(const core::ContextPtr& ctx,
                                           std::shared_ptr<ServerTransportStream> stream);
// The call's transport stream, or nullptr outside a served call.
ServerTransportStream* ServerTransportStreamFromContext(const core::ContextPtr& ctx);

// Context-level access to the served call (for unary handlers, which get no
// stream). Outside a served call they fail with INTERNAL.
core::Status SetHeader(const core::ContextPtr& ctx, const Metadata& md);
core::Status SendHeader(const core::ContextPtr& ctx, const Metadata& md);
core::Status SetTrailer(const core::ContextPtr& ctx, const Metadata& md);
std::optional<std::string> Method(const core::ContextPtr& ctx);

}  // namespace rpc
