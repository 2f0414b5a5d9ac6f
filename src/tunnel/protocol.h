#pragma once

#include <cstddef>
#include <cstdint>

namespace grpctunnel {

// Request metadata that offers negotiation; a response header with this key
// whose first value is exactly "on" accepts it.
inline constexpr char kNegotiateKey[] = "grpctunnel-negotiate";
inline constexpr char kNegotiateOn[] = "on";

inline constexpr std::int64_t kSettingsStreamId = -1;
// The receive window per stream that the server announces and applies.
inline constexpr std::uint32_t kInitialWindowSize = 65536;
// The largest data chunk of one response frame.
inline constexpr std::size_t kMaxChunkSize = 16384;
// The largest message a frame envelope can describe.
inline constexpr std::uint64_t kMaxMessageSize = 4294967295u;
// The largest request message the server reassembles unless configured otherwise.
inline constexpr std::uint32_t kDefaultMaxReceiveMessageSize = 4u << 20;
// How many calls one tunnel serves at once unless configured otherwise.
inline constexpr std::size_t kDefaultMaxStreams = 100;
// How many refusals, and how many bytes of them (each repeats the method name the peer sent), may wait
// to be written before the read loop waits for the writer: they take no place under the bound on
// streams, and a peer that opens calls but takes no frames would pile them up without end.
inline constexpr std::size_t kMaxWaitingRefusals = 1000;
inline constexpr std::size_t kMaxWaitingRefusalBytes = 1u << 20;

inline constexpr char kTimeoutKey[] = "grpc-timeout";

inline constexpr char kOpenReverseTunnelMethod[] = "/grpctunnel.v1.TunnelService/OpenReverseTunnel";

}  // namespace grpctunnel
