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
  if (core::Status st = threads.Go([self = shared_from_this()] { self->Run(); }); !st.ok()) return st;
  if (end_tunnel_ == nullptr) return {};
  core::Status st = threads.Go([self = shared_from_this()] { self->Watch(); });
  // Unwatched, a stalled write could hold the writing thread for good.
  if (!st.ok()) Close();
  return st;
}

void FrameWriter::StopAcceptingLocked() {
  accepting_ = false;
  // Whoever waits for room, for data or for a refusal, waits in vain now.
  room_cv_.notify_all();
  refusal_cv_.notify_all();
}

core::Status FrameWriter::RefusalLocked() const {
  if (failure_) return *failure_;
  return rpc::EndOfStream();
}

void FrameWriter::HoldLocked(const TunnelCallPtr& call) {
  if (call == nullptr || call->holds_++ != 0) return;
  calls_.emplace(call->id(), call);
  ++(call->handled_ ? handled_calls_ : waiting_refusals_);
}

void FrameWriter::UnholdLocked(const TunnelCallPtr& call) {
  if (call == nullptr || --call->holds_ != 0) return;
  auto [first, last] = calls_.equal_range(call->id());
  for (auto it = first; it != last; ++it) {
    if (it->second == call) {
      calls_.erase(it);
      break;
    }
  }
  --(call->handled_ ? handled_calls_ : waiting_refusals_);
  // Held again (a call whose handler could not start gets a refusal), it is a refusal.
  call->handled_ = false;
}

void FrameWriter::ReleaseItemLocked(const Item& item) {
  if (item.call != nullptr && item.frame.has_window_update()) --item.call->window_updates_;
  waiting_refusal_bytes_ -= item.refusal_bytes;
  UnholdLocked(item.call);
  if (item.refusal_bytes != 0 && refusal_waiters_ != 0) refusal_cv_.notify_all();
}

void FrameWriter::ReleaseItemsLocked(const std::deque<Item>& items) {
  for (const Item& item : items) ReleaseItemLocked(item);
}

core::Status FrameWriter::WaitForRefusalRoom(std::size_t most, std::size_t most_bytes) {
  std::unique_lock lock(mu_);
  std::uint64_t seen = writes_;
  core::Clock::time_point since = core::Clock::now();
  // Once the writer takes no more frames, a refusal is not queued either.
  while (accepting_ && (waiting_refusals_ >= most || waiting_refusal_bytes_ >= most_bytes)) {
    const core::Clock::time_point now = core::Clock::now();
    // A write begun since is the peer taking frames, however slowly.
    if (writes_ != seen) {
      seen = writes_;
      since = now;
    } else if (now - since >= stall_limit_) {
      return core::Error::Status(core::Code::kResourceExhausted,
                                 "too many refusals wait to be written: the peer takes no frames");
    }
    // Nothing tells this wait when a write begins: it looks in now and then, as the watcher does (and
    // a limit as long as the clock can count is no time point to wait for).
    ++refusal_waiters_;
    refusal_cv_.wait_for(lock, std::min<core::Clock::duration>(stall_limit_ / 10, std::chrono::milliseconds(500)));
    --refusal_waiters_;
  }
  return {};
}

void FrameWriter::Open(const TunnelCallPtr& call) {
  std::lock_guard lock(mu_);
  call->handled_ = true;
  HoldLocked(call);
}

void FrameWriter::HandlerReturned(const TunnelCallPtr& call) {
  std::lock_guard lock(mu_);
  UnholdLocked(call);
}

void FrameWriter::GiveUp(std::int64_t id) {
  std::lock_guard lock(mu_);
  auto [first, last] = calls_.equal_range(id);
  for (auto it = first; it != last; ++it) it->second->GiveUp();
}

std::size_t FrameWriter::HandledCalls() const {
  std::lock_guard lock(mu_);
  return handled_calls_;
}

std::size_t FrameWriter::WaitingRefusals() const {
  std::lock_guard lock(mu_);
  return waiting_refusals_;
}

core::Result<std::uint64_t> FrameWriter::EnqueueLocked(Item item) {
  if (!accepting_) return RefusalLocked().error();
  HoldLocked(item.call);
  if (item.call != nullptr) {
    if (!item.call->handled_) {
      item.refusal_bytes = item.frame.ByteSizeLong();
      waiting_refusal_bytes_ += item.refusal_bytes;
    }
    if (item.frame.has_window_update()) ++item.call->window_updates_;
  }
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
  // A write under way is followed by a look at the queue anyway. Once closed, the thread either
  // writes what is left or ends.
  if (run_waits_ && !writing_ && (WorkLocked() || closed_)) work_cv_.notify_one();
}

core::Status FrameWriter::Push(v1::ServerToClient frame, TunnelCallPtr call) {
  std::lock_guard lock(mu_);
  core::Result<std::uint64_t> place = EnqueueLocked(Item{std::move(frame), 0, false, 0, std::move(call)});
  if (!place.ok()) return place.error();
  ReleaseLocked(*place);
  return {};
}

core::Result<std::uint64_t> FrameWriter::Stage(v1::ServerToClient frame, TunnelCallPtr call) {
  std::lock_guard lock(mu_);
  return EnqueueLocked(Item{std::move(frame), 0, false, 0, std::move(call)});
}

core::Status FrameWriter::Defer(v1::ServerToClient frame, TunnelCallPtr call) {
  std::lock_guard lock(mu_);
  if (accepting_ && call != nullptr && frame.has_window_update() &&
      call->window_updates_ >= kMergedWindowUpdates) {
    // The deferred frames wait in the flow lane, which no writer has taken them from yet.
    for (auto it = flow_.rbegin(); it != flow_.rend(); ++it) {
      if (it->call != call || !it->frame.has_window_update()) continue;
      const std::uint64_t sum = std::uint64_t{it->frame.window_update()} + frame.window_update();
      it->frame.set_window_update(static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX)));
      return {};
    }
  }
  core::Result<std::uint64_t> place = EnqueueLocked(Item{std::move(frame), 0, false, 0, std::move(call)});
  if (!place.ok()) return place.error();
  if (!flow_released_ && !deferred_at_) {
    deferred_at_ = core::Clock::now();
    // The writing thread keeps the time limit once it knows of the frame.
    if (run_waits_ && !run_timed_) work_cv_.notify_one();
  }
  return {};
}

core::Status FrameWriter::WriteThrough(std::uint64_t place) {
  std::unique_lock lock(mu_);
  return WriteHereLocked(lock, Writer::kThrough, place);
}

core::Status FrameWriter::WriteFlowFrames() {
  std::unique_lock lock(mu_);
  return WriteHereLocked(lock, Writer::kFlow, 0);
}

core::Status FrameWriter::WriteHereLocked(std::unique_lock<std::mutex>& lock, Writer writer,
                                          std::uint64_t through) {
  while (WritesAgainLocked(writer, through)) {
    if (writing_) {
      ReleaseLocked(writer == Writer::kFlow ? flow_.back().place : through);
      return {};
    }
    if (core::Status st = WriteNextLocked(lock, writer, through); !st.ok()) return st;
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

int FrameWriter::RoomWaiters() const {
  std::lock_guard lock(mu_);
  return room_waiters_;
}

void FrameWriter::CloseSend() {
  std::lock_guard lock(mu_);
  if (!accepting_) return;
  Item close;
  close.close_send = true;
  const std::uint64_t place = EnqueueLocked(std::move(close)).value();
  StopAcceptingLocked();
  ReleaseLocked(place);
}

void FrameWriter::Close() {
  std::lock_guard lock(mu_);
  StopAcceptingLocked();
  closed_ = true;
  work_cv_.notify_all();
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
                                          std::uint64_t through) {
  std::deque<Item>& lane = flow_.empty() ? items_ : flow_;
  Item item = std::move(lane.front());
  lane.pop_front();
  if (flow_.empty()) {
    flow_released_ = false;
    deferred_at_.reset();
  }
  writing_ = true;
  ++writes_;
  // The writer goes on at once, holding the lock from this write's end to the next one's start:
  // the transport may keep this frame back for that one.
  const bool followed = !item.close_send && WritesAgainLocked(writer, through);
  lock.unlock();
  core::Status st = item.close_send ? transport_->CloseSend()
                    : followed      ? transport_->SendFollowed(item.frame)
                                    : transport_->Send(item.frame);
  lock.lock();
  writing_ = false;
  ReleaseItemLocked(item);
  queued_data_ -= item.data_bytes;
  if (item.data_bytes != 0 && room_waiters_ != 0) room_cv_.notify_all();
  // The watching thread waits for the last write to end.
  if (run_ended_) watch_cv_.notify_all();
  if (st.ok()) return st;
  // Nothing after a failed write can reach the peer in order.
  if (!failure_ && accepting_) failure_ = st.error();
  StopAcceptingLocked();
  ReleaseItemsLocked(items_);
  ReleaseItemsLocked(flow_);
  items_.clear();
  flow_.clear();
  flow_released_ = false;
  queued_data_ = 0;
  deferred_at_.reset();
  // A writing thread that waits for this write to end has nothing left to write: once closed it ends.
  WakeRunLocked();
  return st;
}

void FrameWriter::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!writing_ && WorkLocked()) {
      if (!WriteNextLocked(lock, Writer::kThread).ok()) break;
      continue;
    }
    if (closed_ && items_.empty() && flow_.empty()) break;
    run_waits_ = true;
    if (deferred_at_) {
      const core::Clock::time_point due = *deferred_at_ + kDeferLimit;
      if (core::Clock::now() >= due) {
        run_waits_ = false;
        ReleaseLocked(next_place_ - 1);
        continue;
      }
      run_timed_ = true;
      work_cv_.wait_until(lock, due);
    } else {
      work_cv_.wait(lock);
    }
    run_waits_ = run_timed_ = false;
  }
  run_ended_ = true;
  watch_cv_.notify_all();
}

bool FrameWriter::NothingWantedLocked(core::Clock::time_point now) const {
  // Once the tunnel is over, so is every call of it.
  if (closed_) return true;
  // A sender waiting for room has a call that runs: it leaves the wait when its call ends.
  if (room_waiters_ != 0) return false;
  return std::none_of(calls_.begin(), calls_.end(), [&](const auto& held) { return held.second->Wanted(now); });
}

void FrameWriter::Watch() {
  std::unique_lock lock(mu_);
  // Nothing tells the watcher when a write starts, or when the calls it writes for end: a wake-up
  // for each would cost every frame. It looks in now and then.
  const core::Clock::duration look =
      std::min<core::Clock::duration>(stall_limit_ / 10, std::chrono::milliseconds(500));
  std::uint64_t seen = 0;  // the write under way at the last look
  core::Clock::time_point seen_since;
  while (!run_ended_ || writing_) {
    const core::Clock::time_point now = core::Clock::now();
    if (!writing_ || writes_ != seen) {
      seen = writing_ ? writes_ : 0;
      seen_since = now;
    } else if (!stalled_ && now - seen_since >= stall_limit_ && NothingWantedLocked(now)) {
      stalled_ = core::Error::Status(core::Code::kUnavailable,
                                     "the peer took no frame while a finished call waited to write");
      if (!failure_) failure_ = stalled_;
      StopAcceptingLocked();
      // Ending the tunnel runs the calls' own clean-up, which may need this lock.
      lock.unlock();
      end_tunnel_();
      lock.lock();
      continue;
    }
    watch_cv_.wait_for(lock, look);
  }
}

}  // namespace grpctunnel
