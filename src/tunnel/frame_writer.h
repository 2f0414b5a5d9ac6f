#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/context.h"
#include "core/status.h"
#include "core/thread_group.h"
#include "grpctunnel/v1/tunnel.pb.h"
#include "tunnel/transport.h"

namespace grpctunnel {

// One call the peer opened on the tunnel, as the writer sees it: shared by the
// call and every frame queued for it, so that the peer's cancel, or the call's
// deadline, reaches each of them.
class TunnelCall {
 public:
  TunnelCall(std::int64_t id, std::optional<core::Clock::time_point> deadline) : id_(id), deadline_(deadline) {}
  TunnelCall(const TunnelCall&) = delete;
  TunnelCall& operator=(const TunnelCall&) = delete;

  std::int64_t id() const { return id_; }
  const std::optional<core::Clock::time_point>& deadline() const { return deadline_; }
  // The peer cancelled the call: it waits for none of its frames now.
  void GiveUp() { given_up_ = true; }
  // Whether the peer may still wait for the call's frames at `now`.
  bool Wanted(core::Clock::time_point now) const { return !given_up_ && (!deadline_ || now < *deadline_); }

 private:
  friend class FrameWriter;
  const std::int64_t id_;
  const std::optional<core::Clock::time_point> deadline_;
  std::atomic<bool> given_up_{false};
  // Under the writer's lock: a running handler, and each frame queued or being written.
  std::size_t holds_ = 0;
  bool handled_ = false;       // a handler took the call on; else it was refused
  std::size_t window_updates_ = 0;  // queued, not yet written
};
using TunnelCallPtr = std::shared_ptr<TunnelCall>;

// The only writer of a tunnel's frames. Responses (headers, messages, close
// frames) are queued in the order they are pushed and written in that order,
// one write at a time, so a stream's close frame, once queued, precedes
// anything queued later for the same id. Settings and window updates keep an
// order of their own and go out ahead of the responses queued before them:
// they concern what the peer may send, and must not wait behind our data.
//
// Who writes a frame depends on how it was queued. Push hands it to the
// writing thread. Stage leaves it to the sending thread, which writes it with
// WriteThrough once it holds no lock the read loop may wait for: a handler's
// reply then goes out without waiting for another thread to wake. Defer is for
// frames the peer needs soon but not at once (window updates): they go out
// ahead of the next frame written, and after kDeferLimit at the latest.
//
// Control frames (headers, close frames, window updates, settings) are always
// accepted; data frames wait for room first (WaitForRoom), so a peer that does
// not read holds up the senders of data, not the read loop.
//
// A write cannot be left when the calls it writes for end, as a wait for room
// can: a peer that keeps the tunnel open but takes nothing would hold the
// writer, and with it what the handlers do when their calls are over, and the
// tunnel's threads when the tunnel ends. A peer may also only pause, though,
// and what it still wants is owed to it however long it takes: a call it
// opened (answered, refused or still running) stays wanted until it cancels
// the call or the call's deadline passes, whether or not its handler has
// returned. So a write that has taken no frame for the stall limit ends the
// tunnel (OnStall), and with it the write, only once no call the writer holds
// (a handler runs for it, or a frame of it is queued or being written) is
// still wanted and no sender waits for room (a sender leaves the wait when its
// call ends): whoever writes, since a writer writes the frames queued before
// its own. With no call at all, only the settings frame waiting, nobody is
// owed anything. A watching thread looks at the writes under way.
class FrameWriter : public std::enable_shared_from_this<FrameWriter> {
 public:
  static constexpr std::size_t kDefaultDataLimit = 256 * 1024;
  static constexpr std::chrono::microseconds kDeferLimit{1000};
  static constexpr std::chrono::milliseconds kStallLimit{5000};

  explicit FrameWriter(std::shared_ptr<FrameTransport> transport, std::size_t data_limit = kDefaultDataLimit);

  // What ends the tunnel when a write stalls (see above); set before Start.
  void OnStall(std::function<void()> end_tunnel, core::Clock::duration limit = kStallLimit);
  // Starts the writing thread, and the watching one when OnStall was given,
  // on `threads`; fails when they cannot be started.
  core::Status Start(core::ThreadGroup& threads);
  // The error the tunnel ended with when a write stalled.
  std::optional<core::Error> Stalled() const;

  // A handler runs for `call`: the writer holds the call until
  // HandlerReturned, and then for as long as a frame of it waits.
  void Open(const TunnelCallPtr& call);
  void HandlerReturned(const TunnelCallPtr& call);
  // The peer gave up on every call of `id` the writer holds: it cancelled the
  // id, or opened a new call on it.
  void GiveUp(std::int64_t id);
  // Calls held that a handler took on: running, or with frames waiting.
  std::size_t HandledCalls() const;
  // Refused calls whose close frame waits to be written.
  std::size_t WaitingRefusals() const;
  // Waits while `most` refusals, or `most_bytes` of them, wait to be written: a peer that opens calls
  // beyond the bound faster than it takes their refusals is held back, not cut off. Fails once a write
  // has taken no frame for the stall limit meanwhile (the peer takes nothing).
  core::Status WaitForRefusalRoom(std::size_t most, std::size_t most_bytes);

  // Queues one frame of `call` (none: the settings frame) for the writing
  // thread. Fails with rpc::EndOfStream() once the sending direction is
  // half-closed or the tunnel is over, and with the transport's error once a
  // write has failed.
  core::Status Push(v1::ServerToClient frame, TunnelCallPtr call = nullptr);
  // Queues one frame as Push does, for the caller to write with WriteThrough
  // (or to hand over with Release); returns its place in the queue.
  core::Result<std::uint64_t> Stage(v1::ServerToClient frame, TunnelCallPtr call = nullptr);
  // Queues one frame as Push does, to be written with the next frame or after
  // kDeferLimit. A window update of a call with kMergedWindowUpdates of them
  // queued adds its credit to the last of those instead: behind a stuck write,
  // a peer that sends on would otherwise pile up one per message read.
  core::Status Defer(v1::ServerToClient frame, TunnelCallPtr call = nullptr);
  static constexpr std::size_t kMergedWindowUpdates = 8;
  // Writes, on this thread, every frame queued up to the one at `place`. While
  // another thread writes, that thread goes on with them instead. Fails once
  // a write has failed.
  core::Status WriteThrough(std::uint64_t place);
  // Writes, on this thread, the settings and window updates queued, unless
  // another thread writes: that thread goes on with them then.
  core::Status WriteFlowFrames();
  // Hands every frame queued so far to the writing thread.
  void Release();
  // Waits until the queued response data is below the limit, or `ctx` ends.
  // Staged frames are handed to the writing thread while it waits.
  core::Status WaitForRoom(const core::ContextPtr& ctx);
  // Senders in WaitForRoom now.
  int RoomWaiters() const;

  // Half-closes the tunnel: queued frames are written, then the transport's
  // CloseSend; every later Push fails with rpc::EndOfStream().
  void CloseSend();
  // The tunnel is over: later pushes fail; frames already queued are still
  // written, then the writing thread ends.
  void Close();

 private:
  struct Item {
    v1::ServerToClient frame;
    std::size_t data_bytes = 0;
    bool close_send = false;
    std::uint64_t place = 0;
    TunnelCallPtr call;
    std::size_t refusal_bytes = 0;  // the frame's size, when it is a refusal
  };

  void Run();
  core::Result<std::uint64_t> EnqueueLocked(Item item);
  // Lets the writing thread write everything queued up to `place`.
  void ReleaseLocked(std::uint64_t place);
  // Wakes the writing thread if it waits and has work to do.
  void WakeRunLocked();
  // Something the writing thread may write now.
  bool WorkLocked() const;
  // Who writes, and so what follows a write: the writing thread writes while
  // there is work, WriteThrough up to its place, WriteFlowFrames the flow lane.
  enum class Writer { kThread, kThrough, kFlow };
  // Writes the next item, with `lock` released; the write's result.
  core::Status WriteNextLocked(std::unique_lock<std::mutex>& lock, Writer writer, std::uint64_t through = 0);
  // Whether `writer` writes again at once after the write of the item just taken.
  bool WritesAgainLocked(Writer writer, std::uint64_t through) const;
  // WriteThrough and WriteFlowFrames: writes on this thread while `writer` has
  // frames to write, unless another thread writes, which goes on with them.
  core::Status WriteHereLocked(std::unique_lock<std::mutex>& lock, Writer writer, std::uint64_t through);
  // Watches the writes under way until the writing thread has ended and no
  // write is under way; ends the tunnel when one stalls.
  void Watch();
  // Whether the peer wants nothing the writer holds at `now`, so that a write
  // that has taken no frame for the stall limit may end the tunnel.
  bool NothingWantedLocked(core::Clock::time_point now) const;
  void HoldLocked(const TunnelCallPtr& call);
  void UnholdLocked(const TunnelCallPtr& call);
  // Lets go of what an item written or dropped held.
  void ReleaseItemLocked(const Item& item);
  void ReleaseItemsLocked(const std::deque<Item>& items);
  core::Status RefusalLocked() const;
  // No frame is queued from now on; wakes the waits that end with that.
  void StopAcceptingLocked();

  const std::shared_ptr<FrameTransport> transport_;
  const std::size_t data_limit_;
  std::function<void()> end_tunnel_;
  core::Clock::duration stall_limit_ = kStallLimit;
  mutable std::mutex mu_;
  std::condition_variable work_cv_;   // the writing thread waits here
  std::condition_variable room_cv_;   // senders of data wait here
  std::condition_variable watch_cv_;  // the watching thread waits here
  std::condition_variable refusal_cv_;  // the read loop waits here for room for a refusal
  std::deque<Item> items_;            // responses, in order
  std::deque<Item> flow_;             // settings and window updates, in order, written first
  std::size_t queued_data_ = 0;
  std::uint64_t next_place_ = 1;
  std::uint64_t released_ = 0;  // the writing thread may write the responses up to this place
  bool flow_released_ = false;  // ... and the control frames queued
  // When the oldest deferred frame not yet handed over was queued.
  std::optional<core::Clock::time_point> deferred_at_;
  int room_waiters_ = 0;
  bool run_waits_ = false;         // the writing thread waits for work
  bool run_timed_ = false;         // ... until a deferred frame is due
  bool writing_ = false;      // a write is under way, on whichever thread
  std::uint64_t writes_ = 0;  // writes begun: the watching thread tells one write from the next
  bool run_ended_ = false;         // the writing thread has ended
  std::optional<core::Error> stalled_;
  bool accepting_ = true;  // false after CloseSend, Close or a failed write
  bool closed_ = false;    // no more items will come: the thread ends when the queue is empty
  std::optional<core::Error> failure_;
  // The calls held, by id (a peer may reuse one), with their kinds counted.
  std::unordered_multimap<std::int64_t, TunnelCallPtr> calls_;
  std::size_t handled_calls_ = 0;
  std::size_t waiting_refusals_ = 0;
  std::size_t waiting_refusal_bytes_ = 0;
  int refusal_waiters_ = 0;
};

}  // namespace grpctunnel
