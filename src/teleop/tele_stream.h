#pragma once

#include <concepts>

#include "cloud/arm_control.pb.h"
#include "core/context.h"
#include "core/status.h"

namespace teleop {

// The server side of one ArmTeleStream call as the stream logic uses it.
//
// Send may be called from several threads at once; the stream serialises the sends. Recv is called
// from one thread. Both must return, with an error, once Context() has ended.
class TeleStream {
 public:
  virtual ~TeleStream() = default;
  // The call's cancellation context: it ends when the operator cancels, the tunnel breaks or the
  // tunnel is stopped.
  virtual core::ContextPtr Context() const = 0;
  virtual core::Status Send(const arm_control::ArmTele& message) = 0;
  // The next message, or the stream's error (also after the operator closed its sending side).
  virtual core::Result<arm_control::ArmTele> Recv() = 0;
};

// Any typed stream with the same three operations (Context, Send, Recv), for instance the one the
// generated handler hands to the implementation.
template <class S>
concept TypedTeleStream = requires(S& s, const arm_control::ArmTele& m) {
  { s.Context() } -> std::convertible_to<core::ContextPtr>;
  { s.Send(m) } -> std::same_as<core::Status>;
  { s.Recv() } -> std::same_as<core::Result<arm_control::ArmTele>>;
};

// A TeleStream view of such a stream; owns nothing.
template <TypedTeleStream S>
class TeleStreamRef final : public TeleStream {
 public:
  explicit TeleStreamRef(S& stream) : stream_(stream) {}
  core::ContextPtr Context() const override { return stream_.Context(); }
  core::Status Send(const arm_control::ArmTele& message) override { return stream_.Send(message); }
  core::Result<arm_control::ArmTele> Recv() override { return stream_.Recv(); }

 private:
  S& stream_;
};

}  // namespace teleop
