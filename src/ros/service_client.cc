#include "ros/service_client.h"

#include <algorithm>
#include <cstring>

#include "log/log.h"
#include "ros/graph.h"
#include "ros/names.h"
#include "ros/node.h"
#include "ros/service_codec.h"
#include "ros/service_identity.h"

namespace ros {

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
  client->id_ = client->request_writer_->instance_handle();
  // The node's spinner holds the client weakly: dropping the client ends it, spinning or not.
  std::weak_ptr<ServiceClient> weak = client;
  auto key = node->spin_set().Attach(client->reply_reader_->condition(), nullptr, [weak] {
    if (auto c = weak.lock()) c->DeliverReplies();
  });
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
  const std::uint64_t generation = matches_->generation();
  if (generation == available_generation_) return available_;
  auto readers = request_writer_->MatchedParticipants();
  auto writers = reply_reader_->MatchedParticipants();
  std::sort(readers.begin(), readers.end());
  available_ = std::any_of(writers.begin(), writers.end(), [&](dds_instance_handle_t p) {
    return std::binary_search(readers.begin(), readers.end(), p);
  });
  available_generation_ = generation;
  return available_;
}

core::Status ServiceClient::WaitForService(const core::ContextPtr& ctx) const {
  core::Status st = matches_->WaitUntil(
      ctx, [this] { return IsServiceAvailable(); }, std::nullopt, node_->context()->lifetime());
  if (!st.ok() && !ctx->Done()) return ContextShutDown();
  return st;
}

core::Status ServiceClient::Call(const core::ContextPtr& ctx, const void* request, void* response,
                                 ServiceInfo* info) {
  if (!node_->context()->ok()) return ContextShutDown();
  if (auto err = ctx->Err()) return *err;  // an ended call sends nothing
  if (auto st = WaitForService(ctx); !st.ok()) return st;

  const std::int64_t sequence = next_sequence_.fetch_add(1);
  std::vector<std::uint8_t> bytes;
  if (auto st = EncodeServiceSample({id_, sequence}, type_.request(), request, bytes); !st.ok()) return st;

  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard lock(mu_);
    pending_[sequence] = pending;
  }
  auto forget = [&] {
    std::lock_guard lock(mu_);
    pending_.erase(sequence);
  };
  if (auto st = request_writer_->Write(std::move(bytes)); !st.ok()) {
    forget();
    return st;
  }

  {
    core::Registration wake = ctx->OnDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    core::Registration shutdown = node_->context()->lifetime()->OnDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return pending->done || ctx->Done() || !node_->context()->ok(); });
    if (!pending->done) {
      // The spinner finds no entry from now on, so it cannot touch this call's memory.
      pending_.erase(sequence);
      if (auto err = ctx->Err()) return *err;
      return ContextShutDown();
    }
  }

  if (info != nullptr) *info = pending->info;
  if (auto st = DecodeServiceBody(pending->reply.bytes(), type_.response(), response); !st.ok()) {
    log::Errorf("ros: reply on %s is not a %s: %s", service_, type_.response().ros_name(), st.message());
    return InvalidMessageTypeReturned();
  }
  return {};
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
    p.reply = std::move(r.data);
    p.info.source_timestamp_ns = r.info.source_timestamp;
    p.info.received_timestamp_ns = node_->Now().count();
    p.info.request_id = RequestId{header->client, header->sequence, 0};
    p.done = true;
    pending_.erase(it);
    cv_.notify_all();
  }
}

}  // namespace ros
