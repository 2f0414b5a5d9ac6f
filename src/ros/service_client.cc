/*
 * Implements a ROS service client over a request writer and a reply reader on the "rq" and "rr"
 * DDS names, both tagged with the client's identity. A call encodes its request with the client's
 * id and a fresh sequence number, records a Pending entry under that sequence, and writes the
 * request. The node's spinner runs DeliverReplies, which matches replies to entries, fills them
 * and wakes waiters on cv_. Callers block in TakeAnswered until an entry is done, their context
 * ends or the ROS context shuts down. mu_ guards pending_ and the Pending fields.
 */
#include "ros/service_client.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "log/log.h"
#include "ros/graph.h"
#include "ros/names.h"
#include "ros/node.h"
#include "ros/service_codec.h"
#include "ros/service_identity.h"

namespace ros {

// A single Error value, built on first use, is returned for every reply that fails to decode.
core::Error InvalidMessageTypeReturned() {
  static const core::Error error = core::Error::Plain("invalid message type returned");
  return error;
}

core::Result<std::shared_ptr<ServiceClient>> ServiceClient::Create(
    const std::shared_ptr<Node>& node, std::string_view service,
    const rosidl_service_type_support_t* type_support, const QoS& qos) {
  if (!node) return core::Error::Status(core::Code::kInvalidArgument, "no node");
  if (!node->context()->ok()) return ContextShutDown();
  auto name = node->Resolve(service);
  if (!name.ok()) return name.error();
  auto type = ServiceType::FromTypeSupport(type_support);
  if (!type.ok()) return type.error();
  std::shared_ptr<ServiceClient> client(new ServiceClient(node, std::move(*name), std::move(*type)));
  const dds_entity_t participant = node->context()->participant();
  const ServiceType& t = client->type_;
  client->identity_ = IdentityText(node->context()->NewServiceIdentity());
  // Both endpoints name the client, so that a server can find this reply reader from a request.
  const std::string user_data = UserDataEntry(kClientIdKey, client->identity_);
  auto writer = detail::Writer::Create(participant, names::RequestName(client->service_),
                                       t.request().dds_name(), qos, client->matches_, user_data);
  if (!writer.ok()) return writer.error();
  auto reader = detail::Reader::Create(participant, names::ReplyName(client->service_),
                                       t.response().dds_name(), qos, client->matches_, user_data);
  if (!reader.ok()) return reader.error();
  client->request_writer_ = std::move(*writer);
  client->reply_reader_ = std::move(*reader);
  // The writer's instance handle identifies this client in every request header, and
  // DeliverReplies compares reply headers against it.
  client->id_ = client->request_writer_->instance_handle();
  // At most half the history depth of calls are in flight at once: depth 10 allows 5, depth 1 or
  // less allows 1, and keep-all sets no limit.
  client->max_in_flight_ = qos.history == QoS::History::kKeepAll
                               ? std::numeric_limits<std::size_t>::max()
                               : static_cast<std::size_t>(std::max(qos.depth / 2, 1));
  // The node's spinner holds the client weakly: dropping the client ends it, spinning or not.
  std::weak_ptr<ServiceClient> weak = client;
  auto key = node->spin_set().Attach(client->reply_reader_->condition(), nullptr, [weak] {
    if (auto c = weak.lock()) c->DeliverReplies();
  });
  // spin_key_ stays 0 on failure, so the destructor skips Remove.
  if (!key.ok()) return key.error();
  client->spin_key_ = *key;
  auto& graph = node->context()->graph();
  graph.AddEndpoint(node->graph_id(), client->request_writer_->gid(), true);
  graph.AddEndpoint(node->graph_id(), client->reply_reader_->gid(), false);
  return client;
}

ServiceClient::~ServiceClient() {
  if (spin_key_ != 0) node_->spin_set().Remove(spin_key_);
  auto& graph = node_->context()->graph();
  if (request_writer_) graph.RemoveEndpoint(node_->graph_id(), request_writer_->gid(), true);
  if (reply_reader_) graph.RemoveEndpoint(node_->graph_id(), reply_reader_->gid(), false);
}

bool ServiceClient::IsServiceAvailable() const {
  std::lock_guard lock(available_mu_);
  // The answer is cached per match generation, so it is recomputed only after matches change.
  const std::uint64_t generation = matches_->generation();
  if (generation == available_generation_) return available_;
  auto readers = request_writer_->MatchedParticipants();
  auto writers = reply_reader_->MatchedParticipants();
  std::sort(readers.begin(), readers.end());
  // The service counts as available when one participant both reads this client's requests and
  // writes its replies; a participant with only one side matched does not count.
  available_ = std::any_of(writers.begin(), writers.end(), [&](dds_instance_handle_t p) {
    return std::binary_search(readers.begin(), readers.end(), p);
  });
  available_generation_ = generation;
  return available_;
}

core::Status ServiceClient::WaitForService(const core::ContextPtr& ctx) const {
  core::Status st = matches_->WaitUntil(
      ctx, [this] { return IsServiceAvailable(); }, std::nullopt, node_->context()->lifetime());
  // A failed wait while ctx is still live means the ROS context's lifetime ended, which is
  // reported as a shutdown.
  if (!st.ok() && !ctx->Done()) return ContextShutDown();
  return st;
}

core::Status ServiceClient::Ready(const core::ContextPtr& ctx) const {
  if (!node_->context()->ok()) return ContextShutDown();
  if (auto err = ctx->Err()) return *err;  // an ended call sends nothing
  return WaitForService(ctx);
}

// Reports why a wait ended: ctx's own error if it has one, otherwise the ROS context's shutdown.
core::Status ServiceClient::Ended(const core::ContextPtr& ctx) const {
  if (auto err = ctx->Err()) return *err;
  return ContextShutDown();
}

core::Result<ServiceClient::Sent> ServiceClient::Send(const void* request, std::size_t index) {
  // fetch_add gives each call a distinct sequence even when several threads send at once.
  Sent call{index, next_sequence_.fetch_add(1), std::make_shared<Pending>()};
  std::vector<std::uint8_t> bytes;
  if (auto st = EncodeServiceSample({id_, call.sequence}, type_.request(), request, bytes); !st.ok()) {
    return st.error();
  }
  {
    std::lock_guard lock(mu_);
    // The entry is registered before writing, so a reply that arrives before Write returns still
    // finds it.
    pending_[call.sequence] = call.pending;
  }
  if (auto st = request_writer_->Write(std::move(bytes)); !st.ok()) {
    std::lock_guard lock(mu_);
    // A failed write removes the entry, so the spinner never fills a call that nobody awaits.
    pending_.erase(call.sequence);
    return st.error();
  }
  return call;
}

std::vector<ServiceClient::Sent> ServiceClient::TakeAnswered(const core::ContextPtr& ctx,
                                                             std::vector<Sent>& waiting, bool& over) {
  // Both registrations wake the wait below. Taking mu_ before notifying keeps the wakeup from
  // landing between the predicate check and the wait.
  core::Registration wake = ctx->OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  core::Registration shutdown = node_->context()->lifetime()->OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  auto answered = [&] { return std::ranges::any_of(waiting, [](const Sent& c) { return c.pending->done; }); };
  // The predicate reads done under mu_, which DeliverReplies holds while setting it, so a reply
  // delivered before the wait began is still seen.
  cv_.wait(lock, [&] { return ctx->Done() || !node_->context()->ok() || answered(); });
  std::vector<Sent> out;
  std::vector<Sent> left;
  // Answered calls are returned, and the rest stay in waiting for the next round.
  for (Sent& c : waiting) (c.pending->done ? out : left).push_back(std::move(c));
  waiting = std::move(left);
  over = ctx->Done() || !node_->context()->ok();
  if (over) {
    // The spinner finds no entry from now on, so it cannot touch the calls given up.
    for (const Sent& c : waiting) pending_.erase(c.sequence);
  }
  return out;
}

core::Status ServiceClient::Finish(const Sent& call, void* response, ServiceInfo* info) const {
  if (info != nullptr) *info = call.pending->info;
  // A reply that does not decode as the response type is logged and reported with
  // InvalidMessageTypeReturned.
  if (auto st = DecodeServiceBody(call.pending->reply.bytes(), type_.response(), response); !st.ok()) {
    log::Errorf("ros: reply on %s is not a %s: %s", service_, type_.response().ros_name(), st.message());
    return InvalidMessageTypeReturned();
  }
  return {};
}

core::Status ServiceClient::Call(const core::ContextPtr& ctx, const void* request, void* response,
                                 ServiceInfo* info, bool* sent) {
  // sent lets the caller tell a call that failed before sending from one the server may have
  // received.
  if (sent != nullptr) *sent = false;
  if (auto st = Ready(ctx); !st.ok()) return st;
  auto call = Send(request, 0);
  if (!call.ok()) return call.error();
  if (sent != nullptr) *sent = true;
  std::vector<Sent> waiting = {std::move(*call)};
  bool over = false;
  const std::vector<Sent> answered = TakeAnswered(ctx, waiting, over);
  // An empty result means the wait ended before the reply, and Ended tells whether ctx or the ROS
  // context caused it.
  if (answered.empty()) return Ended(ctx);
  return Finish(answered.front(), response, info);
}

std::vector<core::Status> ServiceClient::CallEach(const core::ContextPtr& ctx,
                                                  const std::vector<const void*>& requests,
                                                  const std::vector<void*>& responses, std::vector<bool>* sent) {
  std::vector<core::Status> out(requests.size());
  if (sent != nullptr) sent->assign(requests.size(), false);
  const core::Status ready = Ready(ctx);
  std::vector<Sent> waiting;
  std::size_t next = 0;
  // If Ready fails, the loop never runs and every request ends with Ready's status.
  bool over = !ready.ok();
  while (!over) {
    // A request sent once the wait is over would reach the server after its answer is given up.
    for (; next < requests.size() && waiting.size() < max_in_flight_ && !ctx->Done(); ++next) {
      auto call = Send(requests[next], next);
      if (call.ok()) {
        if (sent != nullptr) (*sent)[next] = true;
        waiting.push_back(std::move(*call));
      } else {
        // A failed send records its own error and takes no slot, so the loop moves on to the next
        // request.
        out[next] = call.error();
      }
    }
    if (waiting.empty()) break;  // every call has its outcome
    // Each round fills the free slots up to max_in_flight_ and then waits. Example: with 12
    // requests and a limit of 5, requests 0 to 4 go out; once 1 and 3 answer, 5 and 6 go out.
    for (const Sent& c : TakeAnswered(ctx, waiting, over))
      out[c.index] = Finish(c, responses[c.index], nullptr);
  }
  // Calls given up, and those that never went out, end as the wait did.
  const core::Status ended = ready.ok() ? Ended(ctx) : ready;
  for (const Sent& c : waiting) out[c.index] = ended;
  for (; next < requests.size(); ++next) out[next] = ended;
  return out;
}

void ServiceClient::DeliverReplies() {
  for (;;) {
    auto got = reply_reader_->Take();
    if (!got.ok()) {
      log::Errorf("ros: taking replies on %s failed: %s", service_, got.error().message());
      return;
    }
    if (!*got) return;
    detail::Received& r = **got;
    auto header = DecodeServiceHeader(r.data.bytes());
    if (!header.ok()) {
      log::Errorf("ros: dropped a reply on %s: %s", service_, header.error().message());
      continue;
    }
    if (header->client != id_) continue;  // another client's reply: every client sees all replies
    std::lock_guard lock(mu_);
    auto it = pending_.find(header->sequence);
    if (it == pending_.end()) {
      log::Debugf("ros: reply %d on %s came after its call ended", header->sequence, service_);
      continue;
    }
    Pending& p = *it->second;
    // Moving the serdata reference keeps the reply's bytes alive until Finish decodes them.
    p.reply = std::move(r.data);
    p.info.source_timestamp_ns = r.info.source_timestamp;
    p.info.received_timestamp_ns = node_->Now().count();
    p.info.request_id = RequestId{header->client, header->sequence, 0};
    p.done = true;
    // The entry is erased as it is filled, so a second reply with the same sequence is logged as
    // late and dropped.
    pending_.erase(it);
    cv_.notify_all();
  }
}

}  // namespace ros
