/*
 * Provides per-stream flow control for the tunnel: senders cut each serialized reply into chunks
 * handed to a SendFunc, and receivers queue the peer's request chunks for a reading handler. The
 * windowed sender spends byte credit that UpdateWindow replenishes, and it blocks on a one-slot
 * signal queue when the credit is used up. The windowed receiver counts unread bytes against its
 * window and gives each chunk's bytes back through update_window as Dequeue takes it. The
 * unwindowed variants skip credit: the sender writes at once, and the receiver holds one chunk,
 * making Accept wait. Each Send holds its sender's mutex, so chunks of different messages never
 * interleave.
 */
#include "tunnel/flow_control.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace grpctunnel {

// Built once on first use and returned by reference, so every stream reports the same error
// object.
const core::Error& WindowExceeded() {
  static const core::Error err =
      core::Error::Status(core::Code::kResourceExhausted, "flow control window exceeded");
  return err;
}

core::Error MessageTooLarge(std::uint64_t size, std::uint64_t max) {
  return core::Error::Status(core::Code::kResourceExhausted,
                             "serialized message is too large: " + std::to_string(size) +
                                 " bytes > maximum " + std::to_string(max) + " bytes");
}

namespace {

class WindowedSender : public Sender {
 public:
  WindowedSender(core::ContextPtr ctx, SendFunc send, std::uint32_t initial_window,
                 std::function<void()> before_wait, std::size_t max_chunk)
      : ctx_(std::move(ctx)),
        send_(std::move(send)),
        before_wait_(std::move(before_wait)),
        max_chunk_(max_chunk),
        window_(initial_window) {}

  // Example: credit 5, a 12-byte message and max_chunk 8. A 5-byte first chunk empties the credit
  // and the sender waits. After a grant of 10, it sends the remaining 7 bytes as a continuation
  // and returns.
  core::Status Send(std::string_view message) override {
    std::lock_guard lock(mu_);
    if (message.size() > kMaxMessageSize) return MessageTooLarge(message.size(), kMaxMessageSize);
    const auto total = static_cast<std::uint32_t>(message.size());
    bool first = true;
    for (;;) {
      std::uint32_t credit = window_.load();
      if (credit == 0) {
        if (before_wait_) before_wait_();
        if (auto signal = window_updates_.Take(ctx_); !signal.ok()) return signal.error();
        continue;
      }
      const auto n =
          static_cast<std::uint32_t>(std::min<std::size_t>({credit, message.size(), max_chunk_}));
      // Reserve the chunk; the read loop may add credit meanwhile.
      if (!window_.compare_exchange_strong(credit, credit - n)) continue;
      if (core::Status st = send_(message.substr(0, n), total, first); !st.ok()) return st;
      if (n == message.size()) return {};
      message.remove_prefix(n);
      first = false;
    }
  }

  void UpdateWindow(std::uint32_t n) override {
    if (n == 0) return;
    std::uint32_t prev = window_.load();
    // Credit saturates: a peer granting more than fits cannot wrap it to little.
    while (!window_.compare_exchange_weak(prev, prev > std::numeric_limits<std::uint32_t>::max() - n
                                                    ? std::numeric_limits<std::uint32_t>::max()
                                                    : prev + n)) {
    }
    // Only a sender that saw zero credit waits, so a wake-up is needed only on the step up from
    // zero. A grant that lands before the sender's Take is still found in the queue.
    if (prev == 0) window_updates_.TryPutIfEmpty(true);
  }

 private:
  const core::ContextPtr ctx_;
  const SendFunc send_;
  const std::function<void()> before_wait_;
  const std::size_t max_chunk_;
  std::atomic<std::uint32_t> window_;
  core::Queue<bool> window_updates_{1};  // wakes a sender that waits for credit
  std::mutex mu_;                        // one message at a time
};

class UnwindowedSender : public Sender {
 public:
  explicit UnwindowedSender(SendFunc send) : send_(std::move(send)) {}

  core::Status Send(std::string_view message) override {
    std::lock_guard lock(mu_);
    if (message.size() > kMaxMessageSize) return MessageTooLarge(message.size(), kMaxMessageSize);
    const auto total = static_cast<std::uint32_t>(message.size());
    bool first = true;
    // A do-while, so an empty message still goes out as one empty first chunk with total size 0.
    do {
      const std::size_t n = std::min(message.size(), kMaxChunkSize);
      if (core::Status st = send_(message.substr(0, n), total, first); !st.ok()) return st;
      message.remove_prefix(n);
      first = false;
    } while (!message.empty());
    return {};
  }

  void UpdateWindow(std::uint32_t) override {}

 private:
  const SendFunc send_;
  std::mutex mu_;
};

class WindowedReceiver : public Receiver {
 public:
  WindowedReceiver(std::function<void(std::uint32_t)> update_window, std::uint32_t window,
                   std::function<void()> before_wait)
      : update_window_(std::move(update_window)), before_wait_(std::move(before_wait)), window_(window) {}

  core::Status Accept(RequestChunk chunk) override {
    const std::size_t size = chunk.data.size();
    std::lock_guard lock(mu_);
    // After Close, further chunks are dropped with success instead of finishing the stream.
    if (closed_) return {};
    if (size > window_) return WindowExceeded();
    window_ -= static_cast<std::uint32_t>(size);
    items_.push_back(std::move(chunk));
    // Only a reader that found the queue empty waits, so only the first chunk into an empty queue
    // needs a wake-up.
    if (items_.size() == 1) cv_.notify_one();
    return {};
  }

  std::optional<RequestChunk> Dequeue() override {
    RequestChunk chunk;
    {
      std::unique_lock lock(mu_);
      bool told = before_wait_ == nullptr;
      for (;;) {
        // Cancel wins over queued chunks; Close ends the stream only once they are drained.
        if (cancelled_) return std::nullopt;
        if (!items_.empty()) break;
        if (closed_) return std::nullopt;
        // before_wait runs at most once per Dequeue and without the lock. The loop then checks
        // again, since a chunk or the end may have come in the meantime.
        if (!told) {
          told = true;
          lock.unlock();
          before_wait_();
          lock.lock();
          continue;
        }
        cv_.wait(lock);
      }
      chunk = std::move(items_.front());
      items_.pop_front();
      // The window regains the chunk's bytes as the chunk leaves, so unread data never exceeds the
      // initial window.
      window_ += static_cast<std::uint32_t>(chunk.data.size());
    }
    // The credit goes back outside the lock: the write takes the tunnel's path.
    if (!chunk.data.empty()) update_window_(static_cast<std::uint32_t>(chunk.data.size()));
    return chunk;
  }

  void Cancel() override {
    std::lock_guard lock(mu_);
    if (!cancelled_) {
      cancelled_ = true;
      cv_.notify_all();
    }
    // Runs on every call, so chunks that Accept queued after an earlier Cancel are cleared too.
    items_.clear();
  }

  void Close() override {
    std::lock_guard lock(mu_);
    if (!closed_) {
      closed_ = true;
      cv_.notify_all();
    }
  }

 private:
  const std::function<void(std::uint32_t)> update_window_;
  const std::function<void()> before_wait_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  bool cancelled_ = false;
  std::deque<RequestChunk> items_;
  std::uint32_t window_;
};

class UnwindowedReceiver : public Receiver {
 public:
  core::Status Accept(RequestChunk chunk) override {
    std::unique_lock lock(mu_);
    // Blocks the read loop until the reader has emptied the slot; once the queue is closed, the
    // chunk is dropped with success.
    cv_.wait(lock, [&] { return !slot_ || closed_; });
    if (closed_) return {};  // dropped
    slot_ = std::move(chunk);
    cv_.notify_all();
    return {};
  }

  std::optional<RequestChunk> Dequeue() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return slot_ || closed_; });
    // A chunk that was in the slot when the queue closed is still delivered.
    if (!slot_) return std::nullopt;
    std::optional<RequestChunk> chunk = std::move(slot_);
    slot_.reset();
    cv_.notify_all();
    return chunk;
  }

  // Unlike the windowed queue, a cancel here still delivers a chunk already in the slot.
  void Cancel() override { Close(); }

  void Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<RequestChunk> slot_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<Sender> NewWindowedSender(core::ContextPtr ctx, SendFunc send, std::uint32_t initial_window,
                                          std::function<void()> before_wait, std::size_t max_chunk) {
  return std::make_unique<WindowedSender>(std::move(ctx), std::move(send), initial_window,
                                          std::move(before_wait), max_chunk);
}

std::unique_ptr<Sender> NewUnwindowedSender(SendFunc send) {
  return std::make_unique<UnwindowedSender>(std::move(send));
}

std::shared_ptr<Receiver> NewWindowedReceiver(std::function<void(std::uint32_t)> update_window,
                                              std::uint32_t window, std::function<void()> before_wait) {
  return std::make_shared<WindowedReceiver>(std::move(update_window), window, std::move(before_wait));
}

std::shared_ptr<Receiver> NewUnwindowedReceiver() { return std::make_shared<UnwindowedReceiver>(); }

}  // namespace grpctunnel
