/*
 * Runs one teleoperation stream. StartWorkers launches nine threads that share this object.
 * ReceiveDispatcher sorts each received message into the acknowledgement, heartbeat, immediate or
 * ordinary command queue, each read by its own consumer. PushLoop sends the arm state on a ticker
 * until the stream's context ends. The queues, the stream and ctx_ are shared by all the threads,
 * and a failed receive or a wrong token raises the stop signal.
 */
#include "teleop/active_stream.h"

#include <utility>

#include "log/log.h"
#include "teleop/codes.h"
#include "teleop/times.h"

namespace teleop {

using arm_control::ArmTele;

ActiveStream::ActiveStream(const Seams& seams, TeleStream& stream, utils::UUID robot_id,
                           std::unique_ptr<SessionStateStream> session)
    : seams_(seams),
      stream_(stream),
      ctx_(stream.Context()),
      robot_id_(std::move(robot_id)),
      commands_(seams, ctx_),
      session_(std::move(session)) {}

// The worker list is emptied in the destructor body, before any member is destroyed, because every
// worker captures this.
ActiveStream::~ActiveStream() { JoinWorkers(); }

void ActiveStream::StartWorkers() {
  workers_.emplace_back([this] { SessionStateReceiver(); });
  workers_.emplace_back([this] { SessionHeartbeatSender(); });
  workers_.emplace_back([this] { HeartbeatWatchdog(); });
  workers_.emplace_back([this] { ReceiveDispatcher(); });
  workers_.emplace_back([this] { HeartbeatReplier(); });
  workers_.emplace_back([this] { ImmediateCommandHandler(); });
  workers_.emplace_back([this] { CommandHandler(); });
  workers_.emplace_back([this] { ManualIdleJointPusher(); });
  workers_.emplace_back([this] { AckRttHandler(); });
}

void ActiveStream::JoinWorkers() { workers_.clear(); }

void ActiveStream::HalfCloseSession() {
  std::lock_guard lock(session_send_mu_);
  // The flag, read and set under the lock, lets several threads call this while CloseSend runs at
  // most once.
  if (session_closed_) return;
  session_closed_ = true;
  (void)session_->CloseSend();
}

void ActiveStream::PushLoop() {
  Ticker ticker(*seams_.clock, PeriodOf(seams_.config.SendStateDataInterval, std::chrono::milliseconds(1)));
  while (ticker.Next(ctx_)) PushOnce();
}

void ActiveStream::PushOnce() {
  ArmTele push;
  arm_control::ReqHeader* header = push.mutable_req_header();
  // The count comes from the shared process object and advances on every push. The token is
  // attached only once a session has been started.
  header->set_count(seams_.process->getCountAndInc());
  *header->mutable_timestamp() = ToTimestamp(seams_.clock->Now());
  if (auto token = seams_.sessions->Token()) *header->mutable_token() = std::move(*token);
  push.set_control_type(arm_control::unknow_control_type);
  arm_control::ReqMassage* body = push.mutable_req_massage();
  body->set_control_state(arm_control::unknow_control_state);
  // Copy and clear in one hold of the lock: a condition written in between would otherwise be
  // cleared without ever being pushed.
  seams_.bridge->StateData().Update([&](arm_control::StateData& data) {
    *body->mutable_state_data() = data;
    data.mutable_abnormal_message()->Clear();
  });
  // A failed send is only logged; the loop keeps ticking until the context ends.
  if (core::Status sent = stream_.Send(push); !sent.ok()) {
    log::Errorf("send data state err: %v", sent.error());
  }
}

void ActiveStream::ReceiveDispatcher() {
  for (;;) {
    if (ctx_->Done()) {
      log::Infof("stream client context done, stream Recv Exit");
      return;
    }
    core::Result<ArmTele> received = stream_.Recv();
    if (!received.ok()) {
      log::Errorf("recv massage error: %v", received.error());
      seams_.send_stop_signal();
      return;
    }
    ArmTele& message = *received;
    std::optional<utils::UUID> token;
    if (message.req_header().has_token()) token = message.req_header().token();
    // Every message, acknowledgements and heartbeats included, must carry the stored token. A
    // message without one, or any message before the first start, ends the dispatcher and raises
    // the stop signal.
    if (!seams_.sessions->TokenMatches(token)) {
      log::Errorf("ErrorCode: %d, session token check fail", kErrTokenCheck);
      seams_.send_stop_signal();
      return;
    }
    core::Queue<ArmTele>* target = &command_queue_;
    // The acknowledgement test comes first, so a message with an ack goes to ack_queue_ whatever
    // its control type. Any control type not listed below falls to command_queue_.
    if (message.has_ack()) {
      target = &ack_queue_;
    } else if (message.control_type() == arm_control::heart_beat) {
      target = &heartbeat_queue_;
    } else if (message.control_type() == arm_control::switch_state ||
               message.control_type() == arm_control::lock_slave_arm ||
               message.control_type() == arm_control::cancel_task) {
      target = &immediate_queue_;
    }
    // Waits while the queue is full; gives up when the stream ends, since its consumer is gone then.
    (void)target->Put(ctx_, std::move(message));
  }
}

void ActiveStream::Reply(const ArmTele& reply, const char* error_format) {
  // error_format must take exactly one %v, which receives the send error.
  if (core::Status sent = stream_.Send(reply); !sent.ok()) log::Errorf(error_format, sent.error());
}

void ActiveStream::ImmediateCommandHandler() {
  for (;;) {
    core::Result<ArmTele> request = immediate_queue_.Take(ctx_);
    if (!request.ok()) {
      log::Infof("stream client context done, stream immediateReqMsg Exit");
      return;
    }
    Reply(commands_.Immediate(*request), "send immediate massage error: %v");
  }
}

void ActiveStream::CommandHandler() {
  for (;;) {
    core::Result<ArmTele> request = command_queue_.Take(ctx_);
    if (!request.ok()) {
      log::Infof("stream client context done, stream reqMsg Exit");
      // Only the ordinary command handler calls Finish on exit; the immediate handler does not.
      commands_.Finish();
      return;
    }
    Reply(commands_.Command(*request), "send massage error: %v");
  }
}

}  // namespace teleop
