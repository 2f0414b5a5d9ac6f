#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "cloud/arm_control.pb.h"
#include "core/context.h"
#include "core/queue.h"
#include "core/thread.h"
#include "teleop/commands.h"
#include "teleop/rtt_window.h"
#include "teleop/seams.h"
#include "teleop/session_client.h"
#include "teleop/tele_stream.h"
#include "utils/uuid.pb.h"

namespace teleop {

// One admitted stream once it is set up: the state pusher (run on the handler's thread) and the nine
// workers around the four queues. Every worker ends by itself when the stream's context ends; Join()
// waits for them, so nothing of the stream outlives the call that owns it.
class ActiveStream {
 public:
  ActiveStream(const Seams& seams, TeleStream& stream, utils::UUID robot_id,
               std::unique_ptr<SessionStateStream> session);
  ActiveStream(const ActiveStream&) = delete;
  ActiveStream& operator=(const ActiveStream&) = delete;
  ~ActiveStream();

  // Starts the nine workers, in their fixed order.
  void StartWorkers();
  // Pushes the shared state every SendStateDataInterval until the stream's context ends.
  void PushLoop();
  // No session heart beat is sent after this.
  void HalfCloseSession();
  // Waits until every worker has ended; the command worker makes the arm safe before it ends.
  void JoinWorkers();

 private:
  void PushOnce();

  // Commands (active_stream.cc).
  void ReceiveDispatcher();
  void ImmediateCommandHandler();
  void CommandHandler();
  void Reply(const arm_control::ArmTele& reply, const char* error_format);

  // Liveness (liveness.cc).
  void SessionStateReceiver();
  void SessionHeartbeatSender();
  void HeartbeatWatchdog();
  void HeartbeatReplier();
  void ManualIdleJointPusher();
  void AckRttHandler();

  const Seams& seams_;
  TeleStream& stream_;
  const core::ContextPtr ctx_;
  const utils::UUID robot_id_;

  core::Queue<arm_control::ArmTele> command_queue_{1000};
  core::Queue<arm_control::ArmTele> ack_queue_{1000};
  core::Queue<arm_control::ArmTele> heartbeat_queue_{100};
  core::Queue<arm_control::ArmTele> immediate_queue_{100};
  RttWindow window_;  // ackRttHandler only
  Commands commands_;

  const std::unique_ptr<SessionStateStream> session_;
  std::mutex session_send_mu_;   // one sender at a time: heart beats and the half-close
  bool session_closed_ = false;  // guarded by session_send_mu_

  std::vector<core::Thread> workers_;
};

}  // namespace teleop
