#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "core/context.h"
#include "core/status.h"

namespace core {

// The error of an operation on a closed queue.
const Error& QueueClosed();

// A bounded FIFO queue shared by threads. Put waits while the queue is full
// and Take while it is empty; both return at once with the context's error
// when the context ends, or with QueueClosed() after Close().
template <typename T>
class Queue {
 public:
  // `capacity` must be at least 1.
  explicit Queue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  Status Put(const ContextPtr& ctx, T item) {
    Registration reg = ctx->OnDone([this] { Wake(); });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || items_.size() < capacity_ || ctx->Done(); });
    if (closed_) return QueueClosed();
    if (auto err = ctx->Err()) return *err;
    items_.push_back(std::move(item));
    cv_.notify_all();
    return {};
  }

  // Takes the oldest item; items put before Close() are still handed out.
  Result<T> Take(const ContextPtr& ctx) {
    Registration reg = ctx->OnDone([this] { Wake(); });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !items_.empty() || ctx->Done(); });
    if (auto err = ctx->Err()) return *err;
    if (items_.empty()) return QueueClosed();
    T item = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return item;
  }

  // False when the queue is full or closed.
  bool TryPut(T item) {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    cv_.notify_all();
    return true;
  }

  // Puts only into an empty queue, so that a signal is never queued twice.
  bool TryPutIfEmpty(T item) {
    std::lock_guard lock(mu_);
    if (closed_ || !items_.empty()) return false;
    items_.push_back(std::move(item));
    cv_.notify_all();
    return true;
  }

  std::optional<T> TryTake() {
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return item;
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  std::size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  std::size_t capacity() const { return capacity_; }

 private:
  void Wake() {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  }

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace core
