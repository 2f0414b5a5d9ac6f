#include "tunnel/tunnel_server.h"

#include <limits>
#include <string>
#include <utility>

#include "rpc/errors.h"
#include "rpc/status_proto.h"
#include "tunnel/metadata_proto.h"
#include "tunnel/protocol.h"
#include "tunnel/timeout.h"

namespace grpctunnel::internal {

namespace {

// The transport stream of a call, as found in its context. Holds the stream
// weakly: the context must not keep its own stream alive.
class TransportStream : public rpc::ServerTransportStream {
 public:
  explicit TransportStream(std::string method) : method_(std::move(method)) {}
  void Bind(std::weak_ptr<TunnelStream> stream) { stream_ = std::move(stream); }

  std::string Method() const override { return method_; }
  core::Status SetHeader(const rpc::Metadata& md) override {
    auto s = stream_.lock();
    return s ? s->SetHeader(md) : core::Status(core::Error::Plain("already sent headers"));
  }
  core::Status SendHeader(const rpc::Metadata& md) override {
    auto s = stream_.lock();
    return s ? s->SendHeader(md) : core::Status(core::Error::Plain("already sent headers"));
  }
  core::Status SetTrailer(const rpc::Metadata& md) override {
    auto s = stream_.lock();
    return s ? s->SetTrailerChecked(md) : core::Status(core::Error::Plain("already finished"));
  }

 private:
  const std::string method_;
  std::weak_ptr<TunnelStream> stream_;
};

// The deadline a call's "grpc-timeout" asks for; none when it asks for none, or for one beyond the
// clock's range, which never comes.
std::optional<core::Clock::time_point> DeadlineOf(const std::optional<rpc::Metadata>& md) {
  if (!md) return std::nullopt;
  const std::optional<std::chrono::nanoseconds> timeout = TimeoutFromHeaders(*md);
  if (!timeout) return std::nullopt;
  const core::Clock::time_point now = core::Clock::now();
  if (timeout->count() <= 0) return now;
  const auto room = core::Clock::time_point::max() - now;
  if (*timeout >= room) return std::nullopt;
  return now + std::chrono::duration_cast<core::Clock::duration>(*timeout);
}

// The call context: a child of the tunnel's, with the request metadata, the
// deadline asked for, and the transport stream.
std::pair<core::ContextPtr, core::CancelFunc> CallContext(const core::ContextPtr& tunnel_ctx,
                                                          std::optional<rpc::Metadata> md,
                                                          std::optional<core::Clock::time_point> deadline) {
  core::ContextPtr base = tunnel_ctx;
  if (md) base = rpc::WithIncomingMetadata(base, std::move(*md));
  if (!deadline) return core::Context::WithCancel(base);
  return core::Context::WithDeadline(base, *deadline);
}

}  // namespace

TunnelServer::TunnelServer(std::shared_ptr<FrameTransport> transport, std::shared_ptr<FrameWriter> writer,
                           std::shared_ptr<const Registry> services, bool client_accepts_settings,
                           ServerOptions options, std::function<bool()> is_closing,
                           core::ThreadGroup& threads)
    : transport_(std::move(transport)),
      writer_(std::move(writer)),
      services_(std::move(services)),
      client_accepts_settings_(client_accepts_settings),
      options_(options),
      is_closing_(std::move(is_closing)),
      threads_(threads) {}

core::Status TunnelServer::Serve(const core::ContextPtr& ctx) {
  if (client_accepts_settings_) {
    v1::ServerToClient settings;
    settings.set_stream_id(kSettingsStreamId);
    auto* s = settings.mutable_settings();
    s->add_supported_protocol_revisions(v1::REVISION_ZERO);
    if (!options_.disable_flow_control) s->add_supported_protocol_revisions(v1::REVISION_ONE);
    s->set_initial_window_size(kInitialWindowSize);
    (void)writer_->Push(std::move(settings));
  }

  auto [tunnel_ctx, cancel] = core::Context::WithCancel(ctx);
  core::Status result;
  v1::ClientToServer frame;
  for (;;) {
    frame.Clear();
    if (core::Status st = transport_->Recv(&frame); !st.ok()) {
      if (!st.error().Is(rpc::EndOfStream())) result = st;
      break;
    }
    if (frame.has_new_stream()) {
      const v1::NewStream& ns = frame.new_stream();
      std::optional<rpc::Metadata> md;
      if (ns.has_request_headers()) md = FromProto(ns.request_headers());
      // A refused call is wanted as much as one taken on, until the peer cancels it or its deadline
      // passes: its close frame is owed to the peer.
      auto call = std::make_shared<TunnelCall>(frame.stream_id(), DeadlineOf(md));
      // A peer that opens a call on an id waits for nothing more of an earlier call on it.
      writer_->GiveUp(frame.stream_id());
      Created created = CreateStream(tunnel_ctx, call, ns, std::move(md));
      if (!created.err) continue;
      if (!created.ok) {
        result = *created.err;
        break;
      }
      // Refusals take no place under the bound; a peer that opens calls but takes no frames must not
      // pile them up without end. One that takes them, only more slowly than it opens calls, waits.
      if (core::Status room = writer_->WaitForRefusalRoom(kMaxWaitingRefusals, kMaxWaitingRefusalBytes);
          !room.ok()) {
        result = room;
        break;
      }
      v1::ServerToClient refusal;
      refusal.set_stream_id(frame.stream_id());
      *refusal.mutable_close_stream()->mutable_status() = rpc::ToStatusProto(*created.err);
      (void)writer_->Push(std::move(refusal), std::move(call));
      continue;
    }
    // A cancel reaches the frames of a call whose handler has returned, and a refusal, as well.
    if (frame.has_cancel()) writer_->GiveUp(frame.stream_id());
    if (auto stream = GetStream(frame.stream_id())) stream->AcceptClientFrame(frame);
  }
  // Every call of the tunnel ends with it; their handlers return on their own.
  cancel();
  writer_->Close();
  return result;
}

TunnelServer::Created TunnelServer::CreateStream(const core::ContextPtr& ctx, const TunnelCallPtr& call,
                                                 const v1::NewStream& ns, std::optional<rpc::Metadata> md) {
  const std::int64_t id = call->id();
  if (is_closing_ && is_closing_()) {
    return {true, core::Error::Status(core::Code::kUnavailable, "server is shutting down")};
  }
  const int revision = static_cast<int>(ns.protocol_revision());
  if (revision != v1::REVISION_ZERO && revision != v1::REVISION_ONE) {
    return {true, core::Error::Status(core::Code::kUnavailable, "server does not support protocol revision " +
                                                                    std::to_string(revision))};
  }

  std::unique_lock lock(mu_);
  if (streams_.count(id) != 0) {
    return {false, core::Error::Plain("cannot create stream ID " + std::to_string(id) + ": already exists")};
  }

  std::string name = ns.method_name();
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  const auto slash = name.find('/');
  if (ns.method_name().empty() || slash == std::string::npos) {
    return {true,
            core::Error::Status(core::Code::kInvalidArgument, name + " is not a well-formed method name")};
  }
  const std::string service_name = name.substr(0, slash);
  const std::string method_name = name.substr(slash + 1);
  const core::Error unimplemented =
      core::Error::Status(core::Code::kUnimplemented, name + " not implemented");

  auto svc = services_->find(service_name);
  if (svc == services_->end()) return {true, unimplemented};
  TunnelStream::Params p;
  for (const auto& m : svc->second.desc.methods) {
    if (m.method_name == method_name) {
      p.unary = m.handler;
      break;
    }
  }
  if (!p.unary) {
    for (const auto& s : svc->second.desc.streams) {
      if (s.stream_name == method_name) {
        p.streaming = s.handler;
        p.is_client_stream = s.client_streams;
        p.is_server_stream = s.server_streams;
        break;
      }
    }
  }
  if (!p.unary && !p.streaming) return {true, unimplemented};
  // Every call holds a thread until its handler returns, and then what it wrote until the peer takes
  // it: one peer must not take all the threads the process may start, nor pile up replies it does
  // not read.
  if (writer_->HandledCalls() >= options_.max_streams) {
    return {true, core::Error::Status(core::Code::kResourceExhausted,
                                      "too many streams on this tunnel (limit " +
                                          std::to_string(options_.max_streams) + ")")};
  }

  p.id = id;
  p.method = name;
  p.impl = svc->second.impl.get();
  p.services = services_;
  p.revision = revision;
  p.initial_window = ns.initial_window_size();
  p.max_receive_message_size = options_.max_receive_message_size;

  auto [call_ctx, cancel] = CallContext(ctx, std::move(md), call->deadline());
  auto transport_stream = std::make_shared<TransportStream>(name);
  core::ContextPtr stream_ctx = rpc::WithServerTransportStream(call_ctx, transport_stream);
  auto stream = std::make_shared<TunnelStream>(std::move(p), std::move(stream_ctx), std::move(cancel), call,
                                               writer_, weak_from_this());
  transport_stream->Bind(stream);
  // Its handler cannot finish it before it is in the table: that takes `mu_`.
  writer_->Open(call);
  if (core::Status started = stream->Start(threads_); !started.ok()) {
    writer_->HandlerReturned(call);
    stream->cancel_();
    return {true, started.error()};
  }
  streams_.emplace(id, stream);
  ++calls_;
  return {};
}

std::shared_ptr<TunnelStream> TunnelServer::GetStream(std::int64_t id) {
  std::shared_lock lock(mu_);
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second;
}

void TunnelServer::Release(TunnelStream* stream, std::vector<v1::ServerToClient> frames) {
  std::unique_lock lock(mu_);
  stream->EmitFinal(std::move(frames));
  auto it = streams_.find(stream->p_.id);
  if (it != streams_.end() && it->second.get() == stream) streams_.erase(it);
}

}  // namespace grpctunnel::internal
