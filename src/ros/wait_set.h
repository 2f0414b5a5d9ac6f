#pragma once

// A wait set: waits until one of its entities has work and runs that work on the calling thread.
//
//   auto ws = ros::WaitSet::Create(subscription_node->context());
//   ws->AddSubscription(sub);                 // sub may belong to a node of another context
//   core::Status st = ws->Run(ctx);           // until ctx ends: its error; or the context shuts down
//
// A wait set belongs to a context (it stops when that context shuts down) but accepts entities of
// any context. Subscriptions run their callback once per wait while they hold unread messages; a
// callback that leaves a message untaken is not called again for it until another one arrives (the
// message stays for a later Take), so a declining callback does not spin the thread. Service clients
// hand replies to their waiting calls; service servers run their handler.

#include <dds/dds.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/context.h"
#include "core/status.h"

namespace ros {

class Context;
class Subscription;
class ServiceClient;
class ServiceServer;

class WaitSet {
 public:
  using Key = std::uint64_t;

  static core::Result<std::unique_ptr<WaitSet>> Create(const std::shared_ptr<Context>& context);
  ~WaitSet();
  WaitSet(const WaitSet&) = delete;
  WaitSet& operator=(const WaitSet&) = delete;

  // With no callback, the subscription's own callback runs. Entities are held until removed or the
  // wait set is destroyed.
  core::Result<Key> AddSubscription(std::shared_ptr<Subscription> sub,
                                    std::function<void(Subscription&)> callback = nullptr);
  core::Result<Key> AddServiceClient(std::shared_ptr<ServiceClient> client);
  core::Result<Key> AddServiceServer(std::shared_ptr<ServiceServer> server);
  void Remove(Key key);

  // Waits and dispatches until `ctx` ends (returning its error) or the wait set's context shuts
  // down. One thread at a time; entities may be added and removed meanwhile, from any thread.
  core::Status Run(const core::ContextPtr& ctx);

  // Internal: attaches a DDS condition whose trigger runs `on_ready`; `hold` is kept alive with it.
  core::Result<Key> Attach(dds_entity_t condition, std::shared_ptr<void> hold,
                           std::function<void()> on_ready);

 private:
  struct Entry {
    dds_entity_t condition;
    std::shared_ptr<void> hold;
    std::shared_ptr<std::function<void()>> on_ready;
  };

  explicit WaitSet(std::shared_ptr<Context> context) : context_(std::move(context)) {}

  std::shared_ptr<Context> context_;
  dds_entity_t waitset_ = 0;
  std::atomic<bool> running_{false};
  std::mutex mu_;
  Key next_key_ = 1;  // 0 is the wait set's own trigger
  std::map<Key, Entry> entries_;
};

}  // namespace ros
