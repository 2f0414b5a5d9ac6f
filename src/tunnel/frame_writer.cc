#include "tunnel/frame_writer.h"

#include <utility>

#include "rpc/errors.h"

namespace grpctunnel {

namespace {

std::size_t DataBytes(const v1::ServerToClient& frame) {
  if (frame.has_response_message()) return frame.response_message().data().size();
  if (frame.frame_case() == v1::ServerToClient::kMoreResponseData) return frame.more_response_data().size();
  return 0;
}

}  // namespace

FrameWriter::FrameWriter(std::shared_ptr<FrameTransport> transport, std::size_t data_limit)
    : transport_(std::move(transport)), data_limit_(data_limit) {}

core::Status FrameWriter::Start(core::ThreadGroup& threads) {
  return threads.Go([self = shared_from_this()] { self->Run(); });
}

core::Status FrameWriter::RefusalLocked() const {
  if (failure_) return *failure_;
  return rpc::EndOfStream();
}

core::Status FrameWriter::Push(v1::ServerToClient frame) {
  std::lock_guard lock(mu_);
  if (!accepting_) return RefusalLocked();
  const std::size_t bytes = DataBytes(frame);
  queued_data_ += bytes;
  items_.push_back(Item{std::move(frame), bytes, false});
  cv_.notify_all();
  return {};
}

core::Status FrameWriter::WaitForRoom(const core::ContextPtr& ctx) {
  core::Registration wake = ctx->OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return queued_data_ < data_limit_ || !accepting_ || ctx->Done(); });
  if (auto err = ctx->Err()) return *err;
  if (!accepting_) return RefusalLocked();
  return {};
}

void FrameWriter::CloseSend() {
  std::lock_guard lock(mu_);
  if (!accepting_) return;
  accepting_ = false;
  items_.push_back(Item{{}, 0, true});
  cv_.notify_all();
}

void FrameWriter::Close() {
  std::lock_guard lock(mu_);
  accepting_ = false;
  closed_ = true;
  cv_.notify_all();
}

void FrameWriter::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return;
    Item item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    core::Status st = item.close_send ? transport_->CloseSend() : transport_->Send(item.frame);
    lock.lock();
    queued_data_ -= item.data_bytes;
    cv_.notify_all();
    if (!st.ok()) {
      // Nothing after a failed write can reach the peer in order.
      if (!failure_ && accepting_) failure_ = st.error();
      accepting_ = false;
      items_.clear();
      queued_data_ = 0;
      cv_.notify_all();
      return;
    }
  }
}

}  // namespace grpctunnel
