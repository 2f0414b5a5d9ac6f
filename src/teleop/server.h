#pragma once

#include <concepts>
#include <memory>
#include <optional>

#include "conf/config.h"
#include "core/status.h"
#include "teleop/seams.h"
#include "teleop/tele_stream.h"

namespace teleop {

// FAILED_PRECONDITION naming each interval of `config` that is not positive ("teleoperation stream
// refused: SendStateDataInterval is 0, not a positive number of milliseconds"), written as an error
// record too; nothing when every one is positive.
std::optional<core::Error> RefuseUnpacedStream(const conf::ServerConfig& config);

// The implementation of arm_control.ArmControlStreamServer's ArmTeleStream. A new server may be made
// for every tunnel attempt; what must outlive streams lives in the seams (the bridge's stream slot
// and shared state, the process state).
class RobotArmControlServer {
 public:
  explicit RobotArmControlServer(std::shared_ptr<const Seams> seams);

  // Serves one stream until its context ends. Refuses at once with FAILED_PRECONDITION while an
  // interval the stream runs on is not positive (RefuseUnpacedStream), and with "being controled by
  // other" while another stream is admitted; otherwise returns an error only when the set-up fails
  // (robot UUID, session-management client or session-state stream), after freeing the slot again.
  // Returns once every worker of the stream has ended and the arm has been made safe, so that the
  // next stream never overlaps with this one's clean-up.
  core::Status ArmTeleStream(TeleStream& stream);

  // The same for the typed stream the generated handler passes (Context, Send, Recv).
  template <TypedTeleStream S>
  requires(!std::derived_from<S, TeleStream>) core::Status ArmTeleStream(S& stream) {
    TeleStreamRef<S> ref(stream);
    return ArmTeleStream(static_cast<TeleStream&>(ref));
  }

 private:
  // The end of every admitted stream after its workers: stop signal, reset of the control state and
  // the slave arm's state, release of the topics.
  void EndOfStream();
  // The stream's pending abnormal condition goes as soon as the stream pushes no more.
  void ClearAbnormalMessage();
  // A failed set-up: frees the slot and cleans up as far as the set-up got.
  core::Status AbortSetUp(const core::Error& error);

  std::shared_ptr<const Seams> seams_;
};

}  // namespace teleop
