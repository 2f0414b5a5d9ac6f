/*
 * Runs entities' work on the thread that calls Run, driven by one Cyclone DDS wait set. Each Add
 * method wraps an entity's condition and a callback into an Entry under a fresh key. Run waits,
 * looks each triggered key up under the lock and calls its on_ready outside it. Key 0 is the wait
 * set attached to itself, whose trigger Run sets when either context ends, to wake the wait.
 */
#include "ros/wait_set.h"

#include <vector>

#include "ros/context.h"
#include "ros/dds_endpoint.h"
#include "ros/service_client.h"
#include "ros/service_server.h"
#include "ros/subscription.h"

namespace ros {

namespace {
constexpr WaitSet::Key kTrigger = 0;
}  // namespace

core::Result<std::unique_ptr<WaitSet>> WaitSet::Create(const std::shared_ptr<Context>& context) {
  if (!context) return core::Error::Status(core::Code::kInvalidArgument, "no context");
  if (!context->ok()) return ContextShutDown();
  std::unique_ptr<WaitSet> ws(new WaitSet(context));
  // Owned by the library rather than by a participant: that is what lets it hold conditions of
  // readers in any participant, and so of any context.
  ws->waitset_ = dds_create_waitset(DDS_CYCLONEDDS_HANDLE);
  // A negative handle is an error code; the destructor's check then skips deleting it.
  if (ws->waitset_ < 0) return detail::DdsError("creating a wait set", ws->waitset_);
  // Attaching the wait set to itself under key 0 makes its trigger a wakeup that no entry can
  // claim.
  if (dds_return_t rc = dds_waitset_attach(ws->waitset_, ws->waitset_, kTrigger); rc != DDS_RETCODE_OK) {
    return detail::DdsError("attaching a wait set's trigger", rc);
  }
  return ws;
}

WaitSet::~WaitSet() {
  if (waitset_ > 0) dds_delete(waitset_);
}

core::Result<WaitSet::Key> WaitSet::Attach(dds_entity_t condition, std::shared_ptr<void> hold,
                                           std::function<void()> on_ready) {
  std::lock_guard lock(mu_);
  const Key key = next_key_++;
  if (dds_return_t rc = dds_waitset_attach(waitset_, condition, static_cast<dds_attach_t>(key));
      rc != DDS_RETCODE_OK) {
    return detail::DdsError("attaching to a wait set", rc);
  }
  // on_ready is shared so that Run can call it outside the lock even if Remove erases the entry
  // meanwhile.
  entries_[key] =
      Entry{condition, std::move(hold), std::make_shared<std::function<void()>>(std::move(on_ready))};
  return key;
}

void WaitSet::Remove(Key key) {
  std::shared_ptr<void> hold;  // released outside the lock: it may be the last owner of an entity
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    // Fails harmlessly when the condition went with its reader.
    dds_waitset_detach(waitset_, it->second.condition);
    hold = std::move(it->second.hold);
    entries_.erase(it);
  }
}

core::Result<WaitSet::Key> WaitSet::AddSubscription(std::shared_ptr<Subscription> sub,
                                                    std::function<void(Subscription&)> callback) {
  if (!sub) return core::Error::Status(core::Code::kInvalidArgument, "no subscription");
  if (!callback) callback = sub->callback();
  if (!callback) return core::Error::Status(core::Code::kInvalidArgument, "subscription without callback");
  Subscription* raw = sub.get();
  // The lambda holds only a raw pointer; the entry's hold keeps the subscription alive while the
  // lambda can run.
  return Attach(sub->condition(), sub, [raw, callback = std::move(callback)] {
    const std::uint64_t before = raw->take_count();
    callback(*raw);
    // A callback that took nothing marks everything read, so the thread does not spin on an
    // untaken message.
    if (raw->take_count() == before) raw->MarkAllRead();
  });
}

core::Result<WaitSet::Key> WaitSet::AddServiceClient(std::shared_ptr<ServiceClient> client) {
  if (!client) return core::Error::Status(core::Code::kInvalidArgument, "no service client");
  ServiceClient* raw = client.get();
  return Attach(client->condition(), client, [raw] { raw->DeliverReplies(); });
}

core::Result<WaitSet::Key> WaitSet::AddServiceServer(std::shared_ptr<ServiceServer> server) {
  if (!server) return core::Error::Status(core::Code::kInvalidArgument, "no service server");
  ServiceServer* raw = server.get();
  return Attach(server->condition(), server, [raw] { raw->HandleRequests(); });
}

core::Status WaitSet::Run(const core::ContextPtr& ctx) {
  // Only one Run at a time; Stop clears the flag on every return.
  if (running_.exchange(true)) {
    return core::Error::Status(core::Code::kFailedPrecondition, "wait set is already running");
  }
  struct Stop {
    std::atomic<bool>& flag;
    ~Stop() { flag = false; }
  } stop{running_};

  // Clears a trigger left set by an earlier Run's wakeup, so this wait is not woken at once.
  dds_waitset_set_trigger(waitset_, false);
  auto wake = [this] { dds_waitset_set_trigger(waitset_, true); };
  core::Registration on_ctx = ctx->OnDone(wake);
  core::Registration on_shutdown = context_->lifetime()->OnDone(wake);

  // Starts with room for 64 keys; when more are ready, the extras wait for the next pass and the
  // buffer grows to fit.
  std::vector<dds_attach_t> ready(64);
  for (;;) {
    if (auto err = ctx->Err()) return *err;
    if (!context_->ok()) return ContextShutDown();
    const dds_return_t n = dds_waitset_wait(waitset_, ready.data(), ready.size(), DDS_INFINITY);
    if (n < 0) return detail::DdsError("waiting on a wait set", n);
    const std::size_t count = std::min(static_cast<std::size_t>(n), ready.size());
    for (std::size_t i = 0; i < count; ++i) {
      const auto key = static_cast<Key>(ready[i]);
      if (key == kTrigger) continue;
      // Copies taken under the lock keep the entity and its callback alive through the call even
      // if Remove runs meanwhile; a key removed since the wait is skipped.
      std::shared_ptr<void> hold;
      std::shared_ptr<std::function<void()>> on_ready;
      {
        std::lock_guard lock(mu_);
        auto it = entries_.find(key);
        if (it == entries_.end()) continue;
        hold = it->second.hold;
        on_ready = it->second.on_ready;
      }
      (*on_ready)();
      // Stops dispatching the rest once either context ends; the checks at the loop's top then
      // return.
      if (ctx->Done() || !context_->ok()) break;
    }
    if (static_cast<std::size_t>(n) > ready.size()) ready.resize(static_cast<std::size_t>(n));
  }
}

}  // namespace ros
