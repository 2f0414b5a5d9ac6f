/*
 * Creates a service's request reader and reply writer tagged with a service id, takes and decodes
 * requests, and sends replies once the calling client's reply reader is matched or a timeout
 * passes. A request's writer handle is resolved to a Caller (participant plus client id) and
 * cached. SendResponse checks that caller against the reply writer's matched readers, which are
 * recomputed only when the writer's match generation changes. With a handler, the node's spin set
 * calls HandleRequests, which loops through TakeRequest, the handler and SendResponse until no
 * request is left.
 */
#include "ros/service_server.h"

#include <algorithm>

#include "log/log.h"
#include "ros/graph.h"
#include "ros/names.h"
#include "ros/node.h"
#include "ros/service_codec.h"
#include "ros/service_identity.h"

namespace ros {

namespace {
// Enough for every client a server meets in practice; beyond it the cache starts afresh.
constexpr std::size_t kMaxCallers = 1024;
}  // namespace

core::Result<std::shared_ptr<ServiceServer>> ServiceServer::Create(
    const std::shared_ptr<Node>& node, std::string_view service,
    const rosidl_service_type_support_t* type_support, Handler handler, Options options) {
  if (!node) return core::Error::Status(core::Code::kInvalidArgument, "no node");
  if (!node->context()->ok()) return ContextShutDown();
  auto name = node->Resolve(service);
  if (!name.ok()) return name.error();
  auto type = ServiceType::FromTypeSupport(type_support);
  if (!type.ok()) return type.error();

  // Read before the handler is moved into the server.
  const bool spun = static_cast<bool>(handler);
  // From here on an error return destroys the server, so the destructor checks each endpoint and
  // the spin key before undoing it.
  std::shared_ptr<ServiceServer> server(
      new ServiceServer(node, std::move(*name), std::move(*type), std::move(handler), options));
  const dds_entity_t participant = node->context()->participant();
  const ServiceType& t = server->type_;
  server->identity_ = IdentityText(node->context()->NewServiceIdentity());
  const std::string user_data = UserDataEntry(kServiceIdKey, server->identity_);
  auto reader = detail::Reader::Create(participant, names::RequestName(server->service_),
                                       t.request().dds_name(), options.qos, nullptr, user_data);
  if (!reader.ok()) return reader.error();
  server->request_reader_ = std::move(*reader);
  auto writer = detail::Writer::Create(participant, names::ReplyName(server->service_),
                                       t.response().dds_name(), options.qos, nullptr, user_data);
  if (!writer.ok()) return writer.error();
  server->reply_writer_ = std::move(*writer);
  if (spun) {
    // The spin set holds only a weak reference, so it never keeps the server alive; once the
    // server is gone the callback does nothing.
    std::weak_ptr<ServiceServer> weak = server;
    auto key = node->spin_set().Attach(server->request_reader_->condition(), nullptr, [weak] {
      if (auto s = weak.lock()) s->HandleRequests();
    });
    if (!key.ok()) return key.error();
    server->spin_key_ = *key;
  }
  auto& graph = node->context()->graph();
  graph.AddEndpoint(node->graph_id(), server->request_reader_->gid(), false);
  graph.AddEndpoint(node->graph_id(), server->reply_writer_->gid(), true);
  return server;
}

ServiceServer::~ServiceServer() {
  if (spin_key_ != 0) node_->spin_set().Remove(spin_key_);
  auto& graph = node_->context()->graph();
  if (request_reader_) graph.RemoveEndpoint(node_->graph_id(), request_reader_->gid(), false);
  if (reply_writer_) graph.RemoveEndpoint(node_->graph_id(), reply_writer_->gid(), true);
}

ServiceServer::Caller ServiceServer::Caller::Of(const detail::MatchedEndpoint& ep) {
  return {ep.participant, UserDataValue(ep.user_data, kClientIdKey).value_or("")};
}

std::optional<ServiceServer::Caller> ServiceServer::CallerOf(dds_instance_handle_t writer) {
  std::lock_guard lock(callers_mu_);
  if (auto it = callers_.find(writer); it != callers_.end()) return it->second;
  // A writer that is no longer matched yields none, and nothing is cached for it.
  auto ep = request_reader_->MatchedWriter(writer);
  if (!ep) return std::nullopt;
  // The whole cache is dropped at once rather than by age; callers are learnt again from the
  // matched writers.
  if (callers_.size() >= kMaxCallers) callers_.clear();
  return callers_.emplace(writer, Caller::Of(*ep)).first->second;
}

core::Result<std::optional<RequestId>> ServiceServer::TakeRequest(void* request) {
  if (!node_->context()->ok()) return ContextShutDown();
  for (;;) {
    auto got = request_reader_->Take();
    if (!got.ok()) return got.error();
    if (!*got) return std::optional<RequestId>();
    detail::Received& r = **got;
    // The header is decoded separately so that its client and sequence can go into the RequestId;
    // DecodeServiceBody reads it again.
    auto header = DecodeServiceHeader(r.data.bytes());
    core::Status st =
        header.ok() ? DecodeServiceBody(r.data.bytes(), type_.request(), request) : header.status();
    if (!st.ok()) {
      log::Errorf("ros: dropped a request on %s: %s", service_, st.message());
      continue;
    }
    // Learnt now, while the request writer is surely matched.
    CallerOf(r.info.publication_handle);
    return std::optional<RequestId>(RequestId{header->client, header->sequence, r.info.publication_handle});
  }
}

bool ServiceServer::ReplyReaches(const Caller& caller) {
  std::lock_guard lock(reach_mu_);
  const std::uint64_t generation = reply_writer_->matches().generation();
  // reach_generation_ starts at ~0, so the first call always fills reach_.
  if (generation != reach_generation_) {
    reach_.clear();
    for (auto& ep : reply_writer_->Matched()) reach_.push_back(Caller::Of(ep));
    reach_generation_ = generation;
  }
  return std::any_of(reach_.begin(), reach_.end(), [&](const Caller& reader) {
    // A caller without a client id is reached by any matched reader of its participant; otherwise
    // it is reached only by the reader naming the same id.
    return caller.client_id.empty() ? reader.participant == caller.participant
                                    : reader.client_id == caller.client_id;
  });
}

core::Status ServiceServer::SendResponse(const RequestId& id, const void* response) {
  if (!node_->context()->ok()) return ContextShutDown();
  std::vector<std::uint8_t> bytes;
  // Encoding comes first, so a response that cannot be encoded fails at once without waiting for a
  // match.
  if (auto st = EncodeServiceSample({id.client, id.sequence}, type_.response(), response, bytes); !st.ok()) {
    return st;
  }
  // Without a known request writer there is no caller to wait for.
  if (auto caller = id.writer != 0 ? CallerOf(id.writer) : std::nullopt; caller && !ReplyReaches(*caller)) {
    // The wait ends when the predicate holds, when the context's lifetime ends, or when
    // reply_match_timeout (100 ms by default) passes.
    core::Status st = reply_writer_->matches().WaitUntil(
        node_->context()->lifetime(), [&] { return ReplyReaches(*caller); },
        core::Clock::now() + options_.reply_match_timeout);
    if (!st.ok()) {
      // Sent all the same: trying costs nothing, and the caller's wait has its own bound.
      log::Warnf("ros: the client of call %d on %s has no reply reader matched yet: %s", id.sequence,
                 service_, st.message());
    }
  }
  return reply_writer_->Write(std::move(bytes));
}

void ServiceServer::HandleRequests() {
  for (;;) {
    // Fresh messages for each request, so nothing of one call's content carries into the next.
    OwnedMessage request(type_.request());
    auto id = TakeRequest(request.get());
    if (!id.ok()) {
      log::Errorf("ros: taking requests on %s failed: %s", service_, id.error().message());
      return;
    }
    if (!*id) return;
    OwnedMessage response(type_.response());
    // A handler returning false leaves the reply to a later SendResponse; with no handler, nothing
    // is sent.
    if (!handler_ || !handler_(**id, request.get(), response.get())) continue;
    if (auto st = SendResponse(**id, response.get()); !st.ok()) {
      log::Errorf("ros: replying on %s failed: %s", service_, st.message());
    }
  }
}

}  // namespace ros
