#include "tunnel/memory_transport.h"

#include <utility>

#include "rpc/errors.h"

namespace grpctunnel {

// The robot's end. A receive or header wait ends with the call context, as a
// gRPC call ends with a status of the context's code.
class MemoryTunnel::End_ : public FrameTransport {
 public:
  End_(std::shared_ptr<MemoryTunnel> t, core::ContextPtr ctx) : t_(std::move(t)), ctx_(std::move(ctx)) {
    MemoryTunnel* raw = t_.get();
    // When the context ends, this wakes every wait so that its condition sees ctx_->Done(). Taking
    // the lock first keeps a waiter that has checked its condition but not yet slept from missing
    // the wake.
    wake_ = ctx_->OnDone([raw] {
      std::lock_guard lock(raw->mu_);
      raw->cv_.notify_all();
    });
  }

  core::Result<rpc::Metadata> Header() override {
    std::unique_lock lock(t_->mu_);
    // The header wins over a header error, then over a failure, then over the context's end, even
    // when several of them hold at once.
    t_->cv_.wait(lock, [&] { return t_->header_ || t_->header_error_ || t_->failed_ || ctx_->Done(); });
    if (t_->header_) return *t_->header_;
    if (t_->header_error_) return *t_->header_error_;
    if (t_->failed_) return *t_->failed_;
    return ContextEnd();
  }

  core::Status Send(const v1::ServerToClient& frame) override {
    std::unique_lock lock(t_->mu_);
    if (t_->send_closed_) return core::Error::Plain("SendMsg called after CloseSend");
    // While the peer takes nothing, the write counts itself in held_writes_ and wakes
    // WaitForHeldWrite. It then blocks until taking resumes or the tunnel ends.
    if (!t_->taking_) {
      ++t_->held_writes_;
      t_->cv_.notify_all();
      t_->cv_.wait(lock, [&] { return t_->taking_ || t_->failed_ || t_->ended_ || ctx_->Done(); });
      --t_->held_writes_;
    }
    // A write released because the tunnel failed, ended or its context ended drops the frame
    // instead of queueing it.
    if (t_->failed_ || t_->ended_ || ctx_->Done()) return rpc::EndOfStream();
    t_->outbound_.push_back(frame);
    t_->cv_.notify_all();
    return {};
  }

  core::Status Recv(v1::ClientToServer* frame) override {
    std::unique_lock lock(t_->mu_);
    t_->cv_.wait(lock, [&] { return !t_->inbound_.empty() || t_->ended_ || t_->failed_ || ctx_->Done(); });
    // Failure and the context's end come before any frames still queued. End alone lets queued
    // frames be read first, then yields EndOfStream.
    if (t_->failed_) return *t_->failed_;
    if (ctx_->Done()) return ContextEnd();
    if (t_->inbound_.empty()) return rpc::EndOfStream();
    *frame = std::move(t_->inbound_.front());
    t_->inbound_.pop_front();
    return {};
  }

  core::Status CloseSend() override {
    std::lock_guard lock(t_->mu_);
    t_->send_closed_ = true;
    t_->cv_.notify_all();
    return {};
  }

 private:
  core::Error ContextEnd() const {
    const core::Error err = *ctx_->Err();
    return core::Error::Status(err.code(), err.message());
  }

  std::shared_ptr<MemoryTunnel> t_;
  core::ContextPtr ctx_;
  core::Registration wake_;  // last: unregistered first
};

MemoryTunnel::MemoryTunnel(rpc::Metadata request_metadata) : request_metadata_(std::move(request_metadata)) {}

void MemoryTunnel::SetHeader(rpc::Metadata md) {
  std::lock_guard lock(mu_);
  header_ = std::move(md);
  cv_.notify_all();
}

void MemoryTunnel::FailHeader(core::Error err) {
  std::lock_guard lock(mu_);
  header_error_ = std::move(err);
  cv_.notify_all();
}

void MemoryTunnel::Send(v1::ClientToServer frame) {
  std::lock_guard lock(mu_);
  inbound_.push_back(std::move(frame));
  cv_.notify_all();
}

void MemoryTunnel::End() {
  std::lock_guard lock(mu_);
  ended_ = true;
  cv_.notify_all();
}

void MemoryTunnel::Fail(core::Error err) {
  std::lock_guard lock(mu_);
  // Only the first failure is kept; later ones are ignored.
  if (!failed_) failed_ = std::move(err);
  cv_.notify_all();
}

core::Result<v1::ServerToClient> MemoryTunnel::Recv(core::Clock::duration timeout) {
  std::unique_lock lock(mu_);
  // After CloseSend, the frames already written are still returned one by one, and EndOfStream
  // comes only once outbound_ is empty.
  if (!cv_.wait_for(lock, timeout, [&] { return !outbound_.empty() || send_closed_; })) {
    return core::Error::Plain("timed out");
  }
  if (outbound_.empty()) return rpc::EndOfStream();
  v1::ServerToClient frame = std::move(outbound_.front());
  outbound_.pop_front();
  return frame;
}

std::size_t MemoryTunnel::unread() const {
  std::lock_guard lock(mu_);
  return inbound_.size();
}

std::optional<v1::ServerToClient> MemoryTunnel::TryRecv() {
  std::lock_guard lock(mu_);
  if (outbound_.empty()) return std::nullopt;
  v1::ServerToClient frame = std::move(outbound_.front());
  outbound_.pop_front();
  return frame;
}

void MemoryTunnel::StopTaking() {
  std::lock_guard lock(mu_);
  // There is no notify here, because no wait has a condition that becomes true when taking stops.
  taking_ = false;
}

void MemoryTunnel::TakeAgain() {
  std::lock_guard lock(mu_);
  taking_ = true;
  cv_.notify_all();
}

bool MemoryTunnel::WaitForHeldWrite(core::Clock::duration timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return held_writes_ > 0; });
}

bool MemoryTunnel::send_closed() const {
  std::lock_guard lock(mu_);
  return send_closed_;
}

std::unique_ptr<FrameTransport> MemoryTunnel::RobotEnd(const core::ContextPtr& ctx) {
  return std::make_unique<End_>(shared_from_this(), ctx);
}

MemoryTunnelClient::MemoryTunnelClient(Options options) : options_(std::move(options)) {}

core::Result<std::unique_ptr<FrameTransport>> MemoryTunnelClient::OpenReverseTunnel(
    const core::ContextPtr& ctx, const rpc::Metadata& md) {
  if (options_.open_error) return *options_.open_error;
  if (auto err = ctx->Err()) return core::Error::Status(err->code(), err->message());
  auto tunnel = std::make_shared<MemoryTunnel>(md);
  // Unless the peer is to send headers itself, they are set now, so Header returns at once.
  if (!options_.peer_sends_headers) tunnel->SetHeader(options_.response_headers);
  auto end = tunnel->RobotEnd(ctx);
  opened_.TryPut(tunnel);
  return end;
}

std::shared_ptr<MemoryTunnel> MemoryTunnelClient::NextTunnel(core::Clock::duration timeout) {
  auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), timeout);
  // Returns nullptr when Take yields no tunnel before the timeout context ends.
  auto t = opened_.Take(ctx);
  cancel();
  return t.ok() ? *t : nullptr;
}

}  // namespace grpctunnel
