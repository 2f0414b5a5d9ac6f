#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "channel/dial_warnings.h"
#include "core/context.h"
#include "core/status.h"

namespace channel {

// Client keepalive: a ping after `time` without activity, `timeout` for its
// answer; pings go out also while no call is open.
struct Keepalive {
  std::chrono::milliseconds time;
  std::chrono::milliseconds timeout;
};

// TLS client credentials whose only trust roots are the PEM certificates of
// `ca_file`. An unreadable file, or one without a certificate, is an error:
// never a fallback to other roots.
core::Result<std::shared_ptr<grpc::ChannelCredentials>> TlsCredentialsFromCaFile(const std::string& ca_file);

// A channel to `target` that does not connect yet. It keeps a connection of
// its own (never shared with another channel to the same target), so closing
// one tunnel's connection leaves every other one alone.
std::shared_ptr<grpc::Channel> NewChannel(const std::string& target,
                                          const std::shared_ptr<grpc::ChannelCredentials>& credentials,
                                          const Keepalive& keepalive);

// Called about every 100 ms while a wait for a channel goes on, with the channel's state.
using WhileWaiting = std::function<void(grpc::Channel& channel, grpc_connectivity_state state)>;

// Waits until the channel is ready, letting gRPC reconnect with its back-off
// for as long as it takes; returns the context's error if the context ends first.
core::Status WaitForReady(grpc::Channel& channel, const core::ContextPtr& ctx,
                          const WhileWaiting& while_waiting = {});

// TLS credentials from `ca_file`, a channel to `target`, and the blocking connect, during which
// `warnings`, if given, writes its records.
core::Result<std::shared_ptr<grpc::Channel>> DialBlocking(const core::ContextPtr& ctx,
                                                          const std::string& target,
                                                          const std::string& ca_file,
                                                          const Keepalive& keepalive,
                                                          DialWarnings* warnings = nullptr);

}  // namespace channel
