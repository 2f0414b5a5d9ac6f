#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"

namespace channel {

// When a dial that has not connected warns.
struct DialTiming {
  std::chrono::milliseconds first = std::chrono::seconds(5);   // into a dial, before the first
  std::chrono::milliseconds every = std::chrono::seconds(30);  // at least between two
};

// Warning records of a blocking connect that has not connected: a robot without network, or with a
// CA bundle that does not trust the endpoint, otherwise waits in silence like a healthy idle one.
// One object per connection that is dialled again and again (a tunnel), so that its warnings keep
// their spacing across dials. Thread-safe.
class DialWarnings {
 public:
  // `what` names the connection in the records ("session tunnel").
  explicit DialWarnings(std::string what, DialTiming timing = {});

  // The process-wide warnings of the connection named `what`, with the default timing.
  static DialWarnings& Of(std::string_view what);

  // Whether a warning is due at `now` for a dial that started at `dial_start`; when it is, it counts
  // as written.
  bool Due(core::Clock::time_point dial_start, core::Clock::time_point now);

  // Where the connection's target is configured ("Tunnel.Addr.Url of the environment file <path>"),
  // named when the target is empty.
  void SetOrigin(std::string origin);

  // Called while a dial to `target` waits for `ch`, whose state is `state`: writes
  //   "<what> not connected to <target> after <n>s (<state>)[: <last failure>]"
  // when one is due, or for an empty target, which gRPC cannot even resolve,
  //   "<what> not connected after <n>s: no endpoint is configured[ (<origin> is empty)]".
  void NotReady(grpc::Channel& ch, grpc_connectivity_state state, std::string_view target,
                core::Clock::time_point dial_start);

 private:
  const std::string what_;
  const DialTiming timing_;
  std::mutex mu_;
  std::optional<core::Clock::time_point> last_;  // guarded by mu_
  std::string origin_;                           // guarded by mu_
};

// The last connection failure of a channel in TRANSIENT_FAILURE as gRPC words it (refused,
// unresolvable, TLS verification); empty in any other state, or when gRPC does not tell. gRPC keeps
// that text for the calls it fails at once, so a call that cannot leave the process asks for it.
std::string LastFailure(grpc::Channel& ch, grpc_connectivity_state state);

}  // namespace channel
