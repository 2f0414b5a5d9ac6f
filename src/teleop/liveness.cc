// The workers that keep a stream and its cloud session alive and measured.

#include <chrono>

#include "log/log.h"
#include "teleop/ack_timing.h"
#include "teleop/active_stream.h"
#include "teleop/codes.h"
#include "teleop/commands.h"
#include "teleop/times.h"

namespace teleop {

using arm_control::ArmTele;

// An active reply keeps the session; an inactive reply or a failed receive is logged and raises
// the stop signal.
void ActiveStream::SessionStateReceiver() {
  for (;;) {
    if (ctx_->Done()) {
      log::Infof("stream client context done, session Recv close");
      return;
    }
    core::Result<session_manage::UpdateSessionStateResp> reply = session_->Recv();
    if (reply.ok() && reply->active()) continue;
    std::optional<core::Error> err;
    if (!reply.ok()) err = reply.error();
    log::Errorf("session close, err: %v", err);
    seams_.send_stop_signal();
    // A failed call fails every later receive at once: wait for the stream's end instead of spinning.
    if (!reply.ok()) ctx_->Wait();
  }
}

// Sends one session heart beat per SessionHeartbeatInterval seconds; the session id and token go
// in only when the session client has them, and a failed send is only logged.
void ActiveStream::SessionHeartbeatSender() {
  Ticker ticker(*seams_.clock, PeriodOf(seams_.config.SessionHeartbeatInterval, std::chrono::seconds(1)));
  while (ticker.Next(ctx_)) {
    session_manage::UpdateSessionStateReq beat;
    if (auto id = seams_.sessions->SessionId()) *beat.mutable_sessionid() = std::move(*id);
    if (auto token = seams_.sessions->Token()) *beat.mutable_token() = std::move(*token);
    *beat.mutable_robotid() = robot_id_;
    beat.set_sessiontype(session_manage::Arm_CONTROL);
    beat.set_isclient(false);
    beat.set_errorcode(0);
    core::Status sent;
    {
      std::lock_guard lock(session_send_mu_);
      // Checked under the same lock as the half-close, so no beat is sent once the session has
      // been half-closed.
      if (session_closed_) break;
      sent = session_->Send(beat);
    }
    if (!sent.ok())
      log::Errorf("ErrorCode: %d, session heart beat send err: %v", kErrSessionHeartbeat, sent.error());
  }
  log::Infof("stream client context done, session Send close");
}

// Checks once a second whether acknowledgements still arrive: with HeartNotRecvAllow 3, an
// acknowledgement 4 s old warns, 3 s old does not; it never ends the stream.
void ActiveStream::HeartbeatWatchdog() {
  Clock& clock = *seams_.clock;
  const std::unique_ptr<Timer> timer = clock.NewTimer();
  while (timer->WaitUntil(ctx_, clock.Monotonic() + std::chrono::seconds(1))) {
    if (WholeSecondsSince(seams_.process->LastHeartTime(), clock.Now()) > seams_.config.HeartNotRecvAllow) {
      log::Warnf("ErrorCode: %d, not recv heart result for %d s", kErrNoHeartResult,
                 WholeSecondsSince(seams_.process->LastHeartTime(), clock.Now()));
    }
  }
  log::Infof("stream client context done, heart test close");
}

// Answers each operator heartbeat from its queue with a successful ack; ends when the take fails
// as the stream's context ends.
void ActiveStream::HeartbeatReplier() {
  for (;;) {
    core::Result<ArmTele> beat = heartbeat_queue_.Take(ctx_);
    if (!beat.ok()) {
      log::Infof("stream client context done, stream heartMsg Exit");
      return;
    }
    Reply(BuildReply(*beat, seams_.clock->Now(), true, ""), "send massage error: %v");
  }
}

// Re-publishes the master-arm joints of the last pose command while the server is in manual idle
// and the slave arm reports model 1.
void ActiveStream::ManualIdleJointPusher() {
  Ticker ticker(*seams_.clock,
                PeriodOf(seams_.config.SendMainArmJointInterval, std::chrono::milliseconds(1)));
  while (ticker.Next(ctx_)) {
    // Read under one lock, so state, model and joints belong together.
    auto joints = seams_.bridge->StateData().Update(
        [&](const arm_control::StateData& data) -> std::optional<std::vector<double>> {
          if (data.server_state() != arm_control::manual_idle || data.slave_arm_state().model() != 1) {
            return std::nullopt;
          }
          return seams_.process->LastMainArmJointLocked();
        });
    // Nothing is sent in another state or model, or when the last pose command carried no joints.
    if (!joints) continue;
    if (core::Status sent = seams_.bridge->SendControlTopic(*joints); !sent.ok()) {
      log::Errorf("ErrorCode: %d, ControlState_manual_idle send control data err: %v", kErrPublish,
                  sent.error());
    }
  }
  log::Infof("stream client context done, ControlState_manual_idle push armjoint Exit");
}

// Each operator acknowledgement refreshes the time the watchdog checks, then its timing is
// measured against window_ and a delay above AllowDelay is warned of.
void ActiveStream::AckRttHandler() {
  for (;;) {
    core::Result<ArmTele> ack = ack_queue_.Take(ctx_);
    if (!ack.ok()) {
      log::Infof("stream client context done, stream rspMsg Exit");
      return;
    }
    const WallTime now = seams_.clock->Now();
    seams_.process->SetLastHeartTime(now);
    const AckTiming t = MeasureAck(window_, *ack, now);
    log::Debugf("rtt is %d, timeDiff between client to server is %d", t.rtt, t.time_diff);
    if (t.delay > seams_.config.AllowDelay)
      log::Warnf("ErrorCode: %d, delay is %d", kErrDelayTooLarge, t.delay);
    log::Debugf("average rtt from server to client is %d", t.average);
  }
}

}  // namespace teleop
