/*
 * Implements call contexts as a tree: value contexts carry data only and defer to the nearest
 * cancellable ancestor, found by Owner, for all cancellation state. Cancel records the first
 * reason, wakes waiters, runs OnDone callbacks outside the lock, then drops the parent link and
 * the deadline timer. Children learn of a parent's end through a callback registered in
 * WithCancel. One background DeadlineTimer thread holds weak references to contexts with
 * deadlines, and Registration lets a callback be withdrawn, waiting if it is running.
 */
#include "core/context.h"

#include <map>

namespace core {

const Error& Canceled() {
  static const Error e = Error::Status(Code::kCanceled, "context canceled");
  return e;
}

const Error& DeadlineExceeded() {
  static const Error e = Error::Status(Code::kDeadlineExceeded, "context deadline exceeded");
  return e;
}

struct Context::Private {
  // new rather than make_shared because the constructor is private; the shared_ptr is still needed
  // for shared_from_this.
  static std::shared_ptr<Context> Make() { return std::shared_ptr<Context>(new Context()); }
  static void Cancel(const Context& c, const Error& reason) { c.Cancel(reason); }
};

namespace {

// One thread ends every context whose deadline passes; contexts are held
// weakly so a pending deadline never keeps a context alive.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    // Never destroyed: contexts may end during static destruction.
    static DeadlineTimer* timer = new DeadlineTimer();
    return *timer;
  }

  std::uint64_t Add(Clock::time_point when, std::weak_ptr<const Context> ctx) {
    std::lock_guard lock(mu_);
    // The thread starts with the first deadline and then runs for the life of the process.
    if (!started_) {
      std::thread([this] { Run(); }).detach();
      started_ = true;
    }
    const std::uint64_t id = next_id_++;
    // Keyed by time and id, so equal deadlines stay distinct and begin() is the earliest.
    entries_.emplace(std::make_pair(when, id), std::move(ctx));
    // Most deadlines come after the one the thread sleeps until (a call's timeout
    // is much the same as the last call's): it finds them when it wakes, and a
    // call does not pay for waking it.
    if (when < wakes_at_) cv_.notify_one();
    return id;
  }

  void Remove(Clock::time_point when, std::uint64_t id) {
    std::lock_guard lock(mu_);
    entries_.erase(std::make_pair(when, id));
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (entries_.empty()) {
        wakes_at_ = Clock::time_point::max();
        cv_.wait(lock);
        wakes_at_ = Clock::time_point::min();
        continue;
      }
      auto first = entries_.begin();
      // A copy: the entry may be removed while we wait.
      const Clock::time_point when = first->first.first;
      if (Clock::now() < when) {
        wakes_at_ = when;
        cv_.wait_until(lock, when);
        wakes_at_ = Clock::time_point::min();
        continue;
      }
      std::weak_ptr<const Context> weak = std::move(first->second);
      entries_.erase(first);
      // Unlocked because Cancel calls Remove, which takes mu_ again.
      lock.unlock();
      if (auto ctx = weak.lock()) Context::Private::Cancel(*ctx, DeadlineExceeded());
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::pair<Clock::time_point, std::uint64_t>, std::weak_ptr<const Context>> entries_;
  std::uint64_t next_id_ = 1;
  // When the thread wakes next; min() while it is awake and looks at the entries anyway.
  Clock::time_point wakes_at_ = Clock::time_point::min();
  bool started_ = false;
};


}  // namespace

Registration& Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // Drops the current registration first; with other.ctx_ moved out and its id zeroed, other's
    // Reset does nothing.
    Reset();
    ctx_ = std::move(other.ctx_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void Registration::Reset() {
  if (ctx_) {
    ctx_->Unregister(id_);
    ctx_.reset();
    id_ = 0;
  }
}

ContextPtr Context::Background() {
  static const ContextPtr background = Private::Make();
  return background;
}

std::pair<ContextPtr, CancelFunc> Context::WithCancel(const ContextPtr& parent) {
  auto ctx = Private::Make();
  ctx->parent_ = parent ? parent : Background();
  ctx->cancellable_ = true;
  std::weak_ptr<const Context> weak = ctx;
  // Weak capture keeps the parent from holding the child alive; if the parent has already ended,
  // OnDone runs this at once and the child is ended before it is returned.
  Registration reg = ctx->parent_->OnDone([weak] {
    if (auto c = weak.lock()) {
      if (auto err = c->parent_->Err()) c->Cancel(*err);
    }
  });
  {
    // The parent may end this context on another thread while we get here.
    std::lock_guard lock(ctx->mu_);
    // If the context has already ended, Cancel has already taken parent_registration_, so a late
    // registration is left to unregister itself on return.
    if (!ctx->err_) ctx->parent_registration_ = std::move(reg);
  }
  CancelFunc cancel = [weak] {
    if (auto c = weak.lock()) c->Cancel(Canceled());
  };
  return {ctx, cancel};
}

std::pair<ContextPtr, CancelFunc> Context::WithDeadline(const ContextPtr& parent, Clock::time_point deadline) {
  const ContextPtr p = parent ? parent : Background();
  // An inherited deadline at or before this one already ends the child in time, so no timer or
  // deadline_ is added; Deadline() still reports the parent's.
  if (auto inherited = p->Deadline(); inherited && *inherited <= deadline) return WithCancel(p);
  auto [base, cancel] = WithCancel(p);
  auto ctx = std::const_pointer_cast<Context>(base);
  ctx->deadline_ = deadline;
  if (Clock::now() >= deadline) {
    ctx->Cancel(DeadlineExceeded());
  } else {
    std::lock_guard lock(ctx->mu_);
    // Under mu_, so Cancel, which reads timer_id_ under the same lock, either sees the id and
    // removes the entry or has already run and no timer is added.
    if (!ctx->err_) ctx->timer_id_ = DeadlineTimer::Get().Add(deadline, ctx);
  }
  return {ctx, cancel};
}

std::pair<ContextPtr, CancelFunc> Context::WithTimeout(const ContextPtr& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

ContextPtr Context::WithValue(const ContextPtr& parent, std::string key, std::any value) {
  auto ctx = Private::Make();
  ctx->parent_ = parent ? parent : Background();
  ctx->key_ = std::move(key);
  ctx->value_ = std::move(value);
  ctx->has_value_ = true;
  return ctx;
}

Context::~Context() {
  parent_registration_.Reset();
  // Cancel zeroes timer_id_, so only a still-pending deadline is removed here.
  if (timer_id_ != 0 && deadline_) DeadlineTimer::Get().Remove(*deadline_, timer_id_);
}

const Context* Context::Owner() const {
  // Value contexts and Background are not cancellable, so a chain with no cancellable context
  // yields nullptr.
  for (const Context* c = this; c != nullptr; c = c->parent_.get()) {
    if (c->cancellable_) return c;
  }
  return nullptr;
}

bool Context::Done() const { return Err().has_value(); }

std::optional<Error> Context::Err() const {
  const Context* owner = Owner();
  if (owner == nullptr) return std::nullopt;
  std::lock_guard lock(owner->mu_);
  return owner->err_;
}

Status Context::status() const {
  auto err = Err();
  return err ? Status(*err) : Status();
}

std::optional<Clock::time_point> Context::Deadline() const {
  std::optional<Clock::time_point> nearest;
  for (const Context* c = this; c != nullptr; c = c->parent_.get()) {
    if (c->deadline_ && (!nearest || *c->deadline_ < *nearest)) nearest = c->deadline_;
  }
  return nearest;
}

const std::any* Context::Value(std::string_view key) const {
  for (const Context* c = this; c != nullptr; c = c->parent_.get()) {
    // The nearest context wins, so a child shadows an ancestor's key.
    if (c->has_value_ && c->key_ == key) return &c->value_;
  }
  return nullptr;
}

void Context::Wait() const {
  // WaitUntil needs an end time, so this waits in 24-hour steps; for Background it never returns.
  while (!WaitFor(std::chrono::hours(24))) {
  }
}

bool Context::WaitFor(Clock::duration timeout) const { return WaitUntil(Clock::now() + timeout); }

bool Context::WaitUntil(Clock::time_point until) const {
  const Context* owner = Owner();
  if (owner == nullptr) {
    // A context that can never end just sleeps the full time.
    std::this_thread::sleep_until(until);
    return false;
  }
  std::unique_lock lock(owner->mu_);
  return owner->cv_.wait_until(lock, until, [owner] { return owner->err_.has_value(); });
}

Registration Context::OnDone(std::function<void()> fn) const {
  const Context* owner = Owner();
  if (owner == nullptr) return {};
  {
    std::lock_guard lock(owner->mu_);
    if (!owner->err_) {
      const std::uint64_t id = owner->next_id_++;
      owner->callbacks_.push_back({id, std::move(fn)});
      // The registration keeps the owner alive until it is reset.
      return Registration(owner->shared_from_this(), id);
    }
  }
  // Runs on the caller's thread, outside the lock.
  fn();
  return {};
}

void Context::Cancel(const Error& reason) const {
  std::unique_lock lock(mu_);
  if (err_) return;
  err_ = reason;
  cv_.notify_all();
  // One callback at a time, unlocked so it may call back into this context; running_id_ and
  // running_thread_ let Unregister wait for it.
  while (!callbacks_.empty()) {
    Callback cb = std::move(callbacks_.front());
    callbacks_.pop_front();
    running_id_ = cb.id;
    running_thread_ = std::this_thread::get_id();
    lock.unlock();
    cb.fn();
    lock.lock();
    running_id_ = 0;
    cv_.notify_all();
  }
  const std::uint64_t timer = timer_id_;
  timer_id_ = 0;
  // Moved out under the lock and released after it, since resetting takes the parent's mutex and
  // Remove the timer's.
  Registration parent_registration = std::move(parent_registration_);
  lock.unlock();
  // An ended context needs neither its parent nor its timer any more.
  parent_registration.Reset();
  if (timer != 0 && deadline_) DeadlineTimer::Get().Remove(*deadline_, timer);
}

void Context::Unregister(std::uint64_t id) const {
  std::unique_lock lock(mu_);
  for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
    if (it->id == id) {
      callbacks_.erase(it);
      return;
    }
  }
  // Not found means the callback ran or is running; wait for it to finish unless the caller is
  // that callback itself, which would otherwise wait forever.
  cv_.wait(lock, [&] { return running_id_ != id || running_thread_ == std::this_thread::get_id(); });
}

}  // namespace core
