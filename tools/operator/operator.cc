/*
 * Drives the robot through the cloud peer's tunnels: unary calls on the session tunnel start and
 * stop a session, and a bidirectional call on the stream tunnel carries commands, acknowledgements
 * and state pushes. OpenStream starts a reader thread running ReadLoop, which parses each message,
 * acknowledges pushes, files acknowledgements by count in replies_ and pushes in a bounded queue,
 * and finally records how the stream ended. WaitReply, NextPush and WaitStreamEnd block on cv_
 * under mu_ for what the reader files. The session keys and token are also kept under mu_, and
 * Send stamps the token on every outgoing message, so a session should be started before commands
 * are sent.
 */
#include "operator.h"

#include <random>
#include <utility>

#include "google/protobuf/empty.pb.h"
#include "cloud/session_manage.pb.h"
#include "google/protobuf/util/time_util.h"
#include "rpc/errors.h"

namespace armop {

using arm_control::ArmTele;

namespace {

utils::UUID RandomUuid() {
  // random_device is shared by all callers, so the draws are serialized; each byte is the low 8
  // bits of one draw.
  static std::mutex mu;
  static std::random_device device;
  std::string bytes(16, '\0');
  std::lock_guard lock(mu);
  for (char& b : bytes) b = static_cast<char>(device() & 0xff);
  utils::UUID id;
  id.set_uuid(bytes);
  return id;
}

google::protobuf::Timestamp Now() {
  return google::protobuf::util::TimeUtil::GetCurrentTime();
}

core::Error TimedOut() { return core::Error::Plain("timed out"); }
core::Error NoStream() { return core::Error::Plain("no stream open"); }

}  // namespace

SessionKeys SessionKeys::Fresh() { return {RandomUuid(), RandomUuid()}; }

Operator::Operator(cloudpeer::CloudPeer& peer, OperatorOptions options)
    : peer_(peer), options_(std::move(options)) {}

Operator::~Operator() {
  // Cancels a stream that is still open so that the robot sees it end, then stops the reader
  // before the call is released.
  if (stream_open()) (void)call_->Cancel();
  EndReader();
}

std::shared_ptr<cloudpeer::PeerTunnel> Operator::Tunnel(const std::string& service,
                                                        std::shared_ptr<cloudpeer::PeerTunnel>& cached) {
  // A tunnel that ended is dialled again by the robot; the peer hands out the new one.
  if (!cached || cached->ended()) cached = peer_.WaitForTunnel(service, options_.tunnel_wait);
  return cached;
}

core::Status Operator::WaitOnline() {
  if (!Tunnel(kSessionService, session_tunnel_)) return core::Error::Plain("the robot's session tunnel did not come");
  if (!Tunnel(kStreamService, stream_tunnel_)) return core::Error::Plain("the robot's stream tunnel did not come");
  return {};
}

std::string Operator::robot_hostname() const {
  if (!session_tunnel_) return {};
  const rpc::Metadata& md = session_tunnel_->request_metadata();
  auto it = md.find("hostname");
  // Uses the first value of the tunnel's hostname metadata; there is none before WaitOnline, or
  // when the value is missing or empty.
  return it == md.end() || it->second.empty() ? std::string() : it->second.front();
}

// ---- session service ----

core::Status Operator::StartSession() { return StartSession(SessionKeys::Fresh()); }

core::Status Operator::StartSession(const SessionKeys& keys) {
  auto tunnel = Tunnel(kSessionService, session_tunnel_);
  if (!tunnel) return core::Error::Plain("the robot's session tunnel did not come");
  session_manage::StartArmControlSessionWithTokenReq req;
  *req.mutable_sessionid() = keys.id;
  *req.mutable_token() = keys.token;
  // Keys are stored only after the robot accepted them, so a failed start leaves any earlier
  // session and token unchanged.
  auto reply = tunnel->UnaryMsg<google::protobuf::Empty>(kStartSession, req, {}, options_.call_timeout);
  if (!reply.ok()) return reply.error();
  std::lock_guard lock(mu_);
  keys_ = keys;
  // Overrides any token set by UseToken, so later messages carry the new session's token.
  token_ = keys.token;
  return {};
}

core::Status Operator::StopSession() {
  std::optional<utils::UUID> token;
  {
    std::lock_guard lock(mu_);
    if (!keys_) return core::Error::Plain("no session started");
    // The token is copied out and the lock released before calling the overload, which takes mu_
    // itself.
    token = keys_->token;
  }
  return StopSession(*token);
}

core::Status Operator::StopSession(const utils::UUID& token) {
  auto tunnel = Tunnel(kSessionService, session_tunnel_);
  if (!tunnel) return core::Error::Plain("the robot's session tunnel did not come");
  session_manage::StopArmControlSessionWithTokenReq req;
  {
    std::lock_guard lock(mu_);
    // Without a started session the request carries only the token. keys_ stays set after a stop.
    if (keys_) *req.mutable_sessionid() = keys_->id;
  }
  *req.mutable_token() = token;
  auto reply = tunnel->UnaryMsg<google::protobuf::Empty>(kStopSession, req, {}, options_.call_timeout);
  return reply.ok() ? core::Status() : core::Status(reply.error());
}

std::optional<SessionKeys> Operator::session() const {
  std::lock_guard lock(mu_);
  return keys_;
}

void Operator::UseToken(const utils::UUID& token) {
  std::lock_guard lock(mu_);
  token_ = token;
}

std::optional<utils::UUID> Operator::Token() const {
  std::lock_guard lock(mu_);
  return token_;
}

// ---- stream ----

core::Status Operator::OpenStream() {
  // A previous call is cancelled and its reader ended first, so only one reader thread ever fills
  // the shared queues.
  if (call_) {
    (void)call_->Cancel();
    EndReader();
  }
  auto tunnel = Tunnel(kStreamService, stream_tunnel_);
  if (!tunnel) return core::Error::Plain("the robot's stream tunnel did not come");
  auto call = tunnel->NewCall(kArmTeleStream);
  if (!call.ok()) return call.error();
  {
    std::lock_guard lock(mu_);
    replies_.clear();
    pushes_.clear();
    pushes_received_ = 0;
    pushes_dropped_ = 0;
    ended_.reset();
  }
  call_ = *call;
  // The reader captures its own reference to the call, so it keeps that call alive even after
  // call_ is reset.
  reader_ = core::Thread([this, c = call_](std::stop_token stop) { ReadLoop(stop, c); });
  return {};
}

void Operator::EndReader() {
  reader_.Stop();
  call_.reset();
}

core::Status Operator::SendOn(const std::shared_ptr<cloudpeer::PeerCall>& call, const ArmTele& message) {
  return call->SendMsg(message);
}

core::Result<std::int64_t> Operator::Send(arm_control::ControlType type, const arm_control::ReqMassage& body) {
  if (!call_) return NoStream();
  ArmTele msg;
  // A count is used up even when sending fails, so counts never repeat on this operator.
  const std::int64_t count = next_count_++;
  auto* header = msg.mutable_req_header();
  header->set_count(count);
  *header->mutable_timestamp() = Now();
  // Without a token, through no session or UseToken, the header goes out with no token set.
  if (auto token = Token()) *header->mutable_token() = *token;
  msg.set_control_type(type);
  *msg.mutable_req_massage() = body;
  if (core::Status st = SendOn(call_, msg); !st.ok()) return st.error();
  return count;
}

core::Status Operator::SendRaw(const ArmTele& message) {
  if (!call_) return NoStream();
  return SendOn(call_, message);
}

// Each reply can be taken once: it is erased from replies_ on return, so a second wait for the
// same count times out or reports the stream's end.
core::Result<ArmTele> Operator::WaitReply(std::int64_t count, Clock::duration timeout) {
  std::unique_lock lock(mu_);
  const auto until = Clock::now() + timeout;
  for (;;) {
    if (auto it = replies_.find(count); it != replies_.end()) {
      ArmTele reply = std::move(it->second);
      replies_.erase(it);
      return reply;
    }
    if (ended_) return ended_->ok() ? core::Error::Plain("stream ended") : ended_->error();
    // After a timed-out wait the reply or the stream's end is checked once more, so one that
    // arrived just at the deadline is still returned.
    if (cv_.wait_until(lock, until) == std::cv_status::timeout && !replies_.contains(count) && !ended_) {
      return TimedOut();
    }
  }
}

core::Result<ArmTele> Operator::Command(arm_control::ControlType type, const arm_control::ReqMassage& body,
                                        Clock::duration timeout) {
  auto count = Send(type, body);
  if (!count.ok()) return count.error();
  return WaitReply(*count, timeout);
}

core::Result<ArmTele> Operator::NextPush(Clock::duration timeout) {
  std::unique_lock lock(mu_);
  // Pushes queued before the stream ended are still returned one by one; the end is reported only
  // when the queue is empty.
  cv_.wait_for(lock, timeout, [&] { return !pushes_.empty() || ended_.has_value(); });
  if (!pushes_.empty()) {
    ArmTele push = std::move(pushes_.front());
    pushes_.pop_front();
    return push;
  }
  if (ended_) return ended_->ok() ? core::Error::Plain("stream ended") : ended_->error();
  return TimedOut();
}

core::Result<ArmTele> Operator::WaitForPush(const std::function<bool(const ArmTele&)>& match,
                                            Clock::duration timeout) {
  const auto until = Clock::now() + timeout;
  for (;;) {
    // Pushes that do not match are taken and discarded. The remaining time is clamped at zero, so
    // a push already queued is still checked after the deadline. With 5 s and 3 s spent on
    // non-matching pushes, the next wait is 2 s.
    const auto left = until - Clock::now();
    auto push = NextPush(left > Clock::duration::zero() ? left : Clock::duration::zero());
    if (!push.ok() || match(*push)) return push;
  }
}

void Operator::DropPushes() {
  std::lock_guard lock(mu_);
  pushes_.clear();
}

std::int64_t Operator::pushes_received() const {
  std::lock_guard lock(mu_);
  return pushes_received_;
}

std::int64_t Operator::pushes_dropped() const {
  std::lock_guard lock(mu_);
  return pushes_dropped_;
}

bool Operator::stream_open() const {
  std::lock_guard lock(mu_);
  // False before OpenStream and as soon as the reader has recorded an end, even before call_ is
  // reset.
  return call_ != nullptr && !ended_.has_value();
}

std::optional<core::Status> Operator::CloseStream(Clock::duration timeout) {
  if (!call_) return std::nullopt;
  (void)call_->HalfClose();
  return WaitStreamEnd(timeout);
}

std::optional<core::Status> Operator::WaitStreamEnd(Clock::duration timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return ended_.has_value(); });
  return ended_;
}

void Operator::Acknowledge(const std::shared_ptr<cloudpeer::PeerCall>& call, const ArmTele& push) {
  // The robot measures the round trip from the push's own header time and takes the ack as a sign
  // of life; the token check applies to acknowledgements as to every operator message.
  ArmTele ack;
  auto* header = ack.mutable_req_header();
  // The ack's header count and timestamp are the push's own, while the ack part carries the time
  // it was sent.
  header->set_count(push.req_header().count());
  *header->mutable_timestamp() = push.req_header().timestamp();
  if (auto token = Token()) *header->mutable_token() = *token;
  ack.mutable_ack()->set_count(push.req_header().count());
  *ack.mutable_ack()->mutable_timestamp() = Now();
  ack.mutable_ack()->set_result(true);
  (void)SendOn(call, ack);
}

void Operator::ReadLoop(std::stop_token stop, std::shared_ptr<cloudpeer::PeerCall> call) {
  while (!stop.stop_requested()) {
    // The 100 ms receive timeout bounds how long a stop request waits before the loop sees it.
    auto raw = call->Recv(std::chrono::milliseconds(100));
    if (!raw.ok()) {
      std::optional<core::Status> end = call->WaitStatus(std::chrono::milliseconds(0));
      // A plain timeout on a call that has no final status yet just repeats the loop.
      if (!end && raw.error().message() == "timed out") continue;
      if (!end) {
        // Frames that do not make a message: nothing after them can be trusted.
        (void)call->Cancel();
        end = core::Status(raw.error());
      }
      std::lock_guard lock(mu_);
      ended_ = *end;
      cv_.notify_all();
      return;
    }
    ArmTele msg;
    // A message that does not parse is skipped, and the stream carries on.
    if (!msg.ParseFromString(*raw)) continue;
    if (options_.on_message) options_.on_message(msg);
    const bool is_push = !msg.has_ack();
    // Sent before mu_ is taken below, because Token() locks mu_ itself.
    if (is_push && options_.ack_pushes) Acknowledge(call, msg);
    std::lock_guard lock(mu_);
    if (is_push) {
      ++pushes_received_;
      // When keep_pushes are already queued, the oldest is dropped and counted, so a slow reader
      // loses old pushes rather than new ones.
      if (pushes_.size() >= options_.keep_pushes) {
        pushes_.pop_front();
        ++pushes_dropped_;
      }
      pushes_.push_back(std::move(msg));
    } else {
      // One entry is erased when keep_replies are stored; a reply with a count already present
      // replaces the earlier one.
      if (replies_.size() >= options_.keep_replies) replies_.erase(replies_.begin());
      const std::int64_t count = msg.ack().count();
      replies_[count] = std::move(msg);
    }
    cv_.notify_all();
  }
}

}  // namespace armop
