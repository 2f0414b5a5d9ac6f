#pragma once

#include <cstdint>

namespace ros {

// Which call a request belongs to. A server hands it to its handler and takes it back in
// SendResponse to address the reply.
struct RequestId {
  std::uint64_t client = 0;   // the calling client's identity (request header)
  std::int64_t sequence = 0;  // the call's sequence number (request header)
  std::uint64_t writer = 0;   // the server's instance handle of the client's request writer, 0: unknown
};

// What a client learns about a reply besides its content.
struct ServiceInfo {
  std::int64_t source_timestamp_ns = 0;    // when the server wrote the reply
  std::int64_t received_timestamp_ns = 0;  // when this client took it
  RequestId request_id;                    // the client's identity and the call's sequence number
};

}  // namespace ros
