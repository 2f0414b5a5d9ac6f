#include "tunnel/frame_writer.h"

#include <algorithm>
#include <utility>

#include "rpc/errors.h"

namespace grpctunnel {

namespace {

// Settings and window updates: they concern the peer's sending, not ours, and
// overtake the responses queued before them.
bool IsFlowFrame(const v1::ServerToClient& frame) {
  return frame.frame_case() == v1::ServerToClient::kWindowUpdate ||
         frame.frame_case() == v1::ServerToClient::kSettings;
}

std::size_t DataBytes(const v1::ServerToClient& frame) {
  if (frame.has_response_message()) return frame.response_message().data().size();
  if (frame.frame_case() == v1::ServerToClient::kMoreResponseData) return frame.more_response_data().size();
  return 0;
}

}  // namespace

FrameWriter::FrameWriter(std::shared_ptr<FrameTransport> transport, std::size_t data_limit)
    : transport_(std::move(transport)), data_limit_(data_limit) {}

void FrameWriter::OnStall(std::function<void()> end_tunnel, core::Clock::duration limit) {
  std::lock_guard lock(mu_);
  end_tunnel_ = std::move(end_tunnel);
  stall_limit_ = limit;
}

std::optional<core::Error> FrameWriter::Stalled() const {
  std::lock_guard lock(mu_);
  return stalled_;
}

core::Status FrameWriter::Start(core::ThreadGroup& threads) {
  return threads.Go([self = shared_from_this()] { self->Run(); });
}

core::Status FrameWriter::RefusalLocked() const {
  if (failure_) return *failure_;
  return rpc::EndOfStream();
}

core::Result<std::uint64_t> FrameWriter::EnqueueLocked(Item item) {
  if (!accepting_) return RefusalLocked().error();
  item.data_bytes = DataBytes(item.frame);
  item.place = next_place_++;
  queued_data_ += item.data_bytes;
  std::deque<Item>& lane = IsFlowFrame(item.frame) ? flow_ : items_;
  lane.push_back(std::move(item));
  return lane.back().place;
}

bool FrameWriter::WorkLocked() const {
  if (!flow_.empty() && (flow_released_ || closed_)) return true;
  return !items_.empty() && (items_.front().place <= released_ || closed_);
}

void FrameWriter::ReleaseLocked(std::uint64_t place) {
  released_ = std::max(released_, place);
  if (!flow_.empty() && flow_.back().place <= place) {
    flow_released_ = true;
    deferred_at_.reset();
  }
  WakeRunLocked();
}

void FrameWriter::WakeRunLocked() {
  // A write under way is followed by a look at the queue anyway.
  if (run_waits_ && !writing_ && WorkLocked()) work_cv_.notify_one();
}

core::Status FrameWriter::Push(v1::ServerToClient frame) {
  std::lock_guard lock(mu_);
  core::Result<std::uint64_t> place = EnqueueLocked(Item{std::move(frame)});
  if (!place.ok()) return place.error();
  ReleaseLocked(*place);
  return {};
}

core::Result<std::uint64_t> FrameWriter::Stage(v1::ServerToClient frame) {
  std::lock_guard lock(mu_);
  return EnqueueLocked(Item{std::move(frame)});
}

core::Status FrameWriter::Defer(v1::ServerToClient frame) {
  std::lock_guard lock(mu_);
  core::Result<std::uint64_t> place = EnqueueLocked(Item{std::move(frame)});
  if (!place.ok()) return place.error();
  if (!flow_released_ && !deferred_at_) {
    deferred_at_ = core::Clock::now();
    // The writing thread keeps the time limit once it knows of the frame.
    if (run_waits_ && !run_timed_) work_cv_.notify_one();
  }
  return {};
}

core::Status FrameWriter::WriteThrough(std::uint64_t place, const core::ContextPtr& call) {
  std::unique_lock lock(mu_);
  return WriteHereLocked(lock, Writer::kThrough, place, call);
}

core::Status FrameWriter::WriteFlowFrames(const core::ContextPtr& call) {
  std::unique_lock lock(mu_);
  return WriteHereLocked(lock, Writer::kFlow, 0, call);
}

core::Status FrameWriter::WriteHereLocked(std::unique_lock<std::mutex>& lock, Writer writer,
                                          std::uint64_t through, const core::ContextPtr& call) {
  while (WritesAgainLocked(writer, through)) {
    if (writing_) {
      ReleaseLocked(writer == Writer::kFlow ? flow_.back().place : through);
      return {};
    }
    if (core::Status st = WriteNextLocked(lock, writer, through, call); !st.ok()) return st;
  }
  // Frames handed to the writing thread while this one wrote.
  WakeRunLocked();
  // Cleared by a failed write rather than written.
  if (failure_) return *failure_;
  return {};
}

void FrameWriter::Release() {
  std::lock_guard lock(mu_);
  ReleaseLocked(next_place_ - 1);
}

core::Status FrameWriter::WaitForRoom(const core::ContextPtr& ctx) {
  // Mostly there is room: no wake-up to register for each chunk of a reply then.
  {
    std::lock_guard lock(mu_);
    if (queued_data_ < data_limit_ && accepting_) {
      if (auto err = ctx->Err()) return *err;
      return {};
    }
  }
  core::Registration wake = ctx->OnDone([this] {
    std::lock_guard lock(mu_);
    room_cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  // Staged frames may be what fills the room: only the writing thread can make it now.
  if (queued_data_ >= data_limit_) ReleaseLocked(next_place_ - 1);
  ++room_waiters_;
  room_cv_.wait(lock, [&] { return queued_data_ < data_limit_ || !accepting_ || ctx->Done(); });
  --room_waiters_;
  if (auto err = ctx->Err()) return *err;
  if (!accepting_) return RefusalLocked();
  return {};
}

void FrameWriter::CloseSend() {
  std::lock_guard lock(mu_);
  if (!accepting_) return;
  Item close;
  close.close_send = true;
  const std::uint64_t place = EnqueueLocked(std::move(close)).value();
  accepting_ = false;
  ReleaseLocked(place);
  room_cv_.notify_all();
}

void FrameWriter::Close() {
  std::lock_guard lock(mu_);
  accepting_ = false;
  closed_ = true;
  work_cv_.notify_all();
  room_cv_.notify_all();
}

bool FrameWriter::WritesAgainLocked(Writer writer, std::uint64_t through) const {
  switch (writer) {
    case Writer::kThread:
      return WorkLocked();
    case Writer::kThrough:
      return !items_.empty() && items_.front().place <= through;
    case Writer::kFlow:
      return !flow_.empty();
  }
  return false;
}

core::Status FrameWriter::WriteNextLocked(std::unique_lock<std::mutex>& lock, Writer writer,
                                          std::uint64_t through, const core::ContextPtr& call) {
  std::deque<Item>& lane = flow_.empty() ? items_ : flow_;
  Item item = std::move(lane.front());
  lane.pop_front();
  if (flow_.empty()) {
    flow_released_ = false;
    deferred_at_.reset();
  }
  writing_ = true;
  if (call != nullptr) {
    writing_call_ = call;
    write_began_ = core::Clock::now();
  }
  // The writer goes on at once, holding the lock from this write's end to the next one's start:
  // the transport may keep this frame back for that one.
  const bool followed = !item.close_send && WritesAgainLocked(writer, through);
  lock.unlock();
  core::Status st = item.close_send ? transport_->CloseSend()
                    : followed      ? transport_->SendFollowed(item.frame)
                                    : transport_->Send(item.frame);
  lock.lock();
  writing_ = false;
  writing_call_.reset();
  queued_data_ -= item.data_bytes;
  if (item.data_bytes != 0 && room_waiters_ != 0) room_cv_.notify_all();
  if (st.ok()) return st;
  // Nothing after a failed write can reach the peer in order.
  if (!failure_ && accepting_) failure_ = st.error();
  accepting_ = false;
  items_.clear();
  flow_.clear();
  flow_released_ = false;
  queued_data_ = 0;
  deferred_at_.reset();
  room_cv_.notify_all();
  return st;
}

bool FrameWriter::HandlerWriteStalledLocked() const {
  return writing_ && writing_call_ != nullptr && writing_call_->Done() &&
         core::Clock::now() - write_began_ >= stall_limit_;
}

void FrameWriter::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!writing_ && WorkLocked()) {
      if (!WriteNextLocked(lock, Writer::kThread).ok()) return;
      continue;
    }
    if (!stalled_ && end_tunnel_ && HandlerWriteStalledLocked()) {
      stalled_ = core::Error::Status(core::Code::kUnavailable,
                                     "the peer took no frame while a finished call waited to write");
      if (!failure_) failure_ = stalled_;
      accepting_ = false;
      room_cv_.notify_all();
      // Ending the tunnel runs the calls' own clean-up, which may need this lock.
      lock.unlock();
      end_tunnel_();
      lock.lock();
      continue;
    }
    if (closed_ && items_.empty() && flow_.empty()) return;
    const core::Clock::time_point now = core::Clock::now();
    std::optional<core::Clock::time_point> wake;
    if (deferred_at_) {
      wake = *deferred_at_ + kDeferLimit;
      if (now >= *wake) {
        ReleaseLocked(next_place_ - 1);
        continue;
      }
    }
    // The writing thread looks in now and then: nothing wakes it when a handler starts a write or
    // when that handler's call ends, and a wake-up for each write would cost every reply.
    if (end_tunnel_ != nullptr && !stalled_) {
      const core::Clock::time_point look_again =
          now + std::min<core::Clock::duration>(stall_limit_ / 10, std::chrono::milliseconds(500));
      wake = wake ? std::min(*wake, look_again) : look_again;
    }
    run_waits_ = true;
    run_timed_ = deferred_at_.has_value();
    if (wake) {
      work_cv_.wait_until(lock, *wake);
    } else {
      work_cv_.wait(lock);
    }
    run_waits_ = run_timed_ = false;
  }
}

}  // namespace grpctunnel
