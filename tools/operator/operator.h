#pragma once

// The scripted operator: the cloud-side client of one robot, driving it through the cloud peer's
// reverse tunnels as the operator's client does. The demo, the end-to-end and fault tests and the
// benchmarks share it.
//
//   auto peer = cloudpeer::CloudPeer::Start(options);          // the robot dials (*peer)->target()
//   armop::Operator op(**peer);
//   op.StartSession();                                         // fresh session id and token
//   op.OpenStream();                                           // ArmTeleStream over the stream tunnel
//   auto reply = op.Command(arm_control::switch_state, armop::SwitchTo(arm_control::tele_idle));
//   if (reply.ok() && reply->ack().result()) { ... }
//   reply = op.Command(arm_control::jog_move, armop::JointJog({5, 0, 0, 0, 0, 0}));
//   auto push = op.NextPush(2s);                               // a state push of the robot
//   op.CloseStream();
//   op.StopSession();                                          // with the stored token
//
// Every operator message carries the session token, the operator's own message counter (from 1) and
// the time it was made. Robot messages are read on a thread of the operator's own: replies to commands
// (messages with `ack`) are kept by the count they acknowledge, state pushes (messages without `ack`)
// in arrival order, and each push is acknowledged at once as the operator's client does, which keeps
// the robot's heart-beat watchdog quiet and feeds its round-trip measurement.
//
// One thread drives an Operator (the session and stream calls are not meant to race each other);
// the reader thread and the observer run beside it. Tokens never leave through the texts this library
// makes: Redacted() shows a token as <redacted>.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/arm_control.pb.h"
#include "core/status.h"
#include "core/thread.h"
#include "peer.h"
#include "utils/uuid.pb.h"

namespace armop {

using Clock = std::chrono::steady_clock;

inline constexpr char kSessionService[] = "session_manage.ArmControlSessionServerService";
inline constexpr char kStreamService[] = "arm_control.ArmControlStreamServer";
inline constexpr char kStartSession[] =
    "/session_manage.ArmControlSessionServerService/StartArmControlSessionWithToken";
inline constexpr char kStopSession[] =
    "/session_manage.ArmControlSessionServerService/StopArmControlSessionWithToken";
inline constexpr char kArmTeleStream[] = "/arm_control.ArmControlStreamServer/ArmTeleStream";

// A session's id and token.
struct SessionKeys {
  utils::UUID id;
  utils::UUID token;
  // 16 random bytes each.
  static SessionKeys Fresh();
};

struct OperatorOptions {
  // How long to wait for the robot's tunnel of a service (also after it redials).
  Clock::duration tunnel_wait = std::chrono::seconds(30);
  // Time limit of the session calls.
  Clock::duration call_timeout = std::chrono::seconds(10);
  // Acknowledge every state push at once.
  bool ack_pushes = true;
  // Pushes and replies kept for NextPush/WaitReply; beyond these the oldest are dropped.
  std::size_t keep_pushes = 10000;
  std::size_t keep_replies = 10000;
  // Every robot message as it comes, on the reader thread; must not block.
  std::function<void(const arm_control::ArmTele&)> on_message;
};

class Operator {
 public:
  // `peer` is not owned and must outlive the operator.
  explicit Operator(cloudpeer::CloudPeer& peer, OperatorOptions options = {});
  // Cancels an open stream.
  ~Operator();
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;

  // Waits until the robot has both tunnels open; the hostname it announced is robot_hostname().
  core::Status WaitOnline();
  std::string robot_hostname() const;

  // ---- session service (session tunnel) ----
  // StartArmControlSessionWithToken with fresh keys, or with `keys`; they become the operator's.
  core::Status StartSession();
  core::Status StartSession(const SessionKeys& keys);
  // StopArmControlSessionWithToken with the operator's token, or with `token`. The robot answers a
  // good stop after about one second and then ends the open stream.
  core::Status StopSession();
  core::Status StopSession(const utils::UUID& token);
  // The keys of the last successful start, if any.
  std::optional<SessionKeys> session() const;
  // Later messages carry `token` instead of the session's (wrong-token tests); a start sets it back.
  void UseToken(const utils::UUID& token);

  // ---- teleoperation stream (stream tunnel) ----
  // Opens ArmTeleStream on the current stream tunnel (waiting for it, also after a redial) and starts
  // reading. A stream still open is cancelled first.
  core::Status OpenStream();
  // Sends one command: header (next count, now, token), `type`, `body`. Returns the count.
  core::Result<std::int64_t> Send(arm_control::ControlType type, const arm_control::ReqMassage& body = {});
  // Sends `message` as it is (fault tests).
  core::Status SendRaw(const arm_control::ArmTele& message);
  // The reply to the command sent with `count`; "timed out" when none comes in time, the stream's
  // end status when it ends first.
  core::Result<arm_control::ArmTele> WaitReply(std::int64_t count, Clock::duration timeout);
  // Send and WaitReply in one.
  core::Result<arm_control::ArmTele> Command(arm_control::ControlType type,
                                             const arm_control::ReqMassage& body = {},
                                             Clock::duration timeout = std::chrono::seconds(10));
  // The oldest state push not taken yet.
  core::Result<arm_control::ArmTele> NextPush(Clock::duration timeout);
  // Takes pushes until one satisfies `match`; the others are dropped.
  core::Result<arm_control::ArmTele> WaitForPush(const std::function<bool(const arm_control::ArmTele&)>& match,
                                                 Clock::duration timeout);
  // Drops every push received so far.
  void DropPushes();
  // Counts on the current stream.
  std::int64_t pushes_received() const;
  std::int64_t pushes_dropped() const;
  // Half-closes the operator's side and waits for the stream's end status (the robot ends the stream
  // once it sees the half-close); nullopt when it does not end in time.
  std::optional<core::Status> CloseStream(Clock::duration timeout = std::chrono::seconds(10));
  // Waits for the stream to end by the robot's doing; nullopt when it does not end in time.
  std::optional<core::Status> WaitStreamEnd(Clock::duration timeout);
  bool stream_open() const;

 private:
  std::shared_ptr<cloudpeer::PeerTunnel> Tunnel(const std::string& service,
                                                std::shared_ptr<cloudpeer::PeerTunnel>& cached);
  core::Status SendOn(const std::shared_ptr<cloudpeer::PeerCall>& call, const arm_control::ArmTele& message);
  void ReadLoop(std::stop_token stop, std::shared_ptr<cloudpeer::PeerCall> call);
  void Acknowledge(const std::shared_ptr<cloudpeer::PeerCall>& call, const arm_control::ArmTele& push);
  void EndReader();
  std::optional<utils::UUID> Token() const;

  cloudpeer::CloudPeer& peer_;
  const OperatorOptions options_;
  std::int64_t next_count_ = 1;
  std::shared_ptr<cloudpeer::PeerTunnel> session_tunnel_;
  std::shared_ptr<cloudpeer::PeerTunnel> stream_tunnel_;
  std::shared_ptr<cloudpeer::PeerCall> call_;
  core::Thread reader_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::int64_t, arm_control::ArmTele> replies_;
  std::deque<arm_control::ArmTele> pushes_;
  std::int64_t pushes_received_ = 0;
  std::int64_t pushes_dropped_ = 0;
  std::optional<core::Status> ended_;  // the stream's end, once the reader saw it
  std::optional<SessionKeys> keys_;
  std::optional<utils::UUID> token_;  // what operator messages carry
};

// ---- command bodies ----
arm_control::ReqMassage SwitchTo(arm_control::ControlState state);
// Joint jog (ControlType 0): steps of joints 1 to 6.
arm_control::ReqMassage JointJog(const std::array<std::int32_t, 6>& steps);
// Cartesian jog (ControlType 1).
arm_control::ReqMassage CartesianJog(std::int32_t x, std::int32_t y, std::int32_t z);
arm_control::ReqMassage DressChange(arm_control::AutomaticDressChange change);
// Master-arm joint positions of a pose_data command.
arm_control::ReqMassage MasterJoints(const std::vector<double>& positions);
arm_control::ReqMassage ForceFeedback(bool open);

// ---- texts ----
// The message's one-line text form with every session token shown as <redacted>.
std::string Redacted(const google::protobuf::Message& message);
// "switch_state" for 1, the number for values outside the enumeration.
std::string TypeName(arm_control::ControlType type);
std::string StateName(arm_control::ControlState state);
// A push in a few words: "state=tele_idle model=1 lock=false joints=[0.10 ...] abnormal=101300033 ...".
std::string PushSummary(const arm_control::ArmTele& push);

}  // namespace armop
