/*
 * Plays the cloud side of a reverse tunnel: CloudPeer::Start runs a TLS gRPC server on loopback,
 * and each OpenReverseTunnel call from the robot gets a PeerTunnel plus a TunnelReactor that
 * drives the gRPC call. The reactor parses each frame the robot sends and hands it to
 * PeerTunnel::OnRead, which keeps settings frames and routes all others by stream id to the
 * matching PeerCall. Everything sent goes through the tunnel's write queue with at most one write
 * in flight, and a requested Finish waits until that write completes. A PeerCall sends its request
 * through a windowed or unwindowed sender chosen by protocol revision, rebuilds response messages
 * from chunks in Recv and returns window credit; when the tunnel ends, every call still alive is
 * told.
 */
#include "peer.h"

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "grpctunnel/v1/tunnel.grpc.pb.h"
#include "rpc/errors.h"
#include "rpc/grpc_client.h"
#include "rpc/status_proto.h"
#include "tunnel/metadata_proto.h"
#include "tunnel/protocol.h"

namespace cloudpeer {

namespace v1 = grpctunnel::v1;

namespace {

// The error Recv and Unary give when their wait runs out.
core::Error TimedOut() { return core::Error::Plain("timed out"); }
// The error for any use of a tunnel that has ended or no longer exists.
core::Error TunnelGone() { return core::Error::Status(core::Code::kUnavailable, "tunnel ended"); }

}  // namespace

// ---- PeerCall ----

PeerCall::PeerCall(std::shared_ptr<PeerTunnel> tunnel, std::int64_t id, v1::ProtocolRevision revision,
                   std::uint32_t send_window, std::uint32_t receive_window)
    : tunnel_(tunnel), id_(id), revision_(revision), credit_batch_(std::max<std::uint32_t>(1, receive_window / 2)) {
  // end_ cancels ctx_, which the windowed sender is given. The credit batch set above is half the
  // receive window, at least 1: 65536 gives 32768, and 0 or 1 give 1.
  std::tie(ctx_, end_) = core::Context::WithCancel(core::Context::Background());
  // Only a weak pointer goes into the send function, so the call does not keep its tunnel alive;
  // once the tunnel is gone, sending fails with TunnelGone.
  std::weak_ptr<PeerTunnel> weak = tunnel;
  grpctunnel::SendFunc send = [weak, id](std::string_view chunk, std::uint32_t total, bool first) {
    auto t = weak.lock();
    if (!t) return core::Status(TunnelGone());
    v1::ClientToServer f;
    f.set_stream_id(id);
    // The first chunk of a message carries the message's total size; later chunks go as
    // more_request_data.
    if (first) {
      f.mutable_request_message()->set_size(total);
      f.mutable_request_message()->set_data(std::string(chunk));
    } else {
      f.set_more_request_data(std::string(chunk));
    }
    return t->Write(f);
  };
  // Request chunks may be of any size: one as large as the robot's credit allows costs a message the
  // fewest frames to write, and the robot the fewest window updates to grant back.
  sender_ = revision == v1::REVISION_ONE
                ? grpctunnel::NewWindowedSender(ctx_, std::move(send), send_window, nullptr,
                                                std::numeric_limits<std::size_t>::max())
                : grpctunnel::NewUnwindowedSender(std::move(send));
}

// By the time this runs no shared owner is left, so the tunnel's weak entry for this id has
// expired and Forget erases it.
PeerCall::~PeerCall() {
  end_();
  if (auto t = tunnel_.lock()) t->Forget(id_);
}

core::Status PeerCall::Send(std::string_view message) { return sender_->Send(message); }

// One half-close frame on this stream; fails with TunnelGone once the tunnel no longer exists.
core::Status PeerCall::HalfClose() {
  auto t = tunnel_.lock();
  if (!t) return TunnelGone();
  v1::ClientToServer f;
  f.set_stream_id(id_);
  f.mutable_half_close();
  return t->Write(f);
}

core::Status PeerCall::Cancel() {
  auto t = tunnel_.lock();
  if (!t) return TunnelGone();
  v1::ClientToServer f;
  f.set_stream_id(id_);
  f.mutable_cancel();
  return t->Write(f);
}

// Nothing is taken in once a status is set. Message chunks are queued for Recv, the first of each
// with its declared size, and chunk_log_ records whether each chunk was a first one and its byte
// count. A close sets the trailers and the status, OK when the frame has no status. The window
// grant and the cancellation of ctx_ happen after mu_ is released.
void PeerCall::OnFrame(const v1::ServerToClient& frame) {
  std::optional<std::uint32_t> grant;
  {
    std::lock_guard lock(mu_);
    if (status_) return;
    switch (frame.frame_case()) {
      case v1::ServerToClient::kResponseHeaders:
        headers_ = grpctunnel::FromProto(frame.response_headers());
        break;
      case v1::ServerToClient::kResponseMessage:
        chunks_.push_back({true, frame.response_message().size(), frame.response_message().data()});
        chunk_log_.emplace_back(true, frame.response_message().data().size());
        break;
      case v1::ServerToClient::kMoreResponseData:
        chunks_.push_back({false, 0, frame.more_response_data()});
        chunk_log_.emplace_back(false, frame.more_response_data().size());
        break;
      case v1::ServerToClient::kWindowUpdate:
        grant = frame.window_update();
        break;
      case v1::ServerToClient::kCloseStream:
        trailers_ = grpctunnel::FromProto(frame.close_stream().response_trailers());
        status_ = frame.close_stream().has_status() ? rpc::FromStatusProto(frame.close_stream().status())
                                                    : core::Status();
        break;
      default:
        break;
    }
    cv_.notify_all();
  }
  if (grant) sender_->UpdateWindow(*grant);
  if (frame.has_close_stream()) end_();
}

// The first status wins; an OK end of the tunnel becomes TunnelGone, so Recv reports an error, not
// a normal end of stream.
void PeerCall::OnTunnelEnd(const core::Status& why) {
  {
    std::lock_guard lock(mu_);
    if (!status_) status_ = why.ok() ? core::Status(TunnelGone()) : why;
    cv_.notify_all();
  }
  end_();
}

// until is computed once, so all waits inside one Recv together stay within timeout.
core::Result<std::string> PeerCall::Recv(Clock::duration timeout) {
  const auto until = Clock::now() + timeout;
  std::unique_lock lock(mu_);
  for (;;) {
    std::uint32_t consumed = 0;
    std::optional<core::Error> violation;
    // Takes chunks until a message is complete or a rule is broken: declared size 10 with chunks
    // of 6 and 4 completes on the second, while 6 and 5 reach 11 and are "beyond its size". A
    // first chunk while a message is open, or more data with none open, is also a violation.
    while (!chunks_.empty()) {
      Chunk c = std::move(chunks_.front());
      chunks_.pop_front();
      consumed += static_cast<std::uint32_t>(c.data.size());
      if (c.first) {
        if (partial_) violation = core::Error::Plain("new message before the previous one is complete");
        partial_ = std::move(c.data);
        partial_size_ = c.size;
      } else if (!partial_) {
        violation = core::Error::Plain("response data without a message");
      } else {
        partial_->append(c.data);
      }
      if (partial_ && partial_->size() > partial_size_)
        violation = core::Error::Plain("message beyond its size");
      if (violation || (partial_ && partial_->size() == partial_size_)) break;
    }
    // Credit goes back as data is taken, also in the middle of a message, so
    // messages larger than the window still come through. Held back, it is
    // less than half the window: the robot always has the other half.
    unreturned_ += consumed;
    // Returned only for revision one and while the call is open, in one update: with a batch of
    // 32768, two takes of 20000 bytes send 40000 after the second. mu_ is released around the
    // write.
    if (unreturned_ >= credit_batch_ && revision_ == v1::REVISION_ONE && !status_) {
      const std::uint32_t credit = std::exchange(unreturned_, 0);
      lock.unlock();
      if (auto t = tunnel_.lock()) {
        v1::ClientToServer f;
        f.set_stream_id(id_);
        f.set_window_update(credit);
        (void)t->Write(f);
      }
      lock.lock();
    }
    // Reported after the credit accounting, so the bytes taken before the violation are still
    // counted.
    if (violation) return *violation;
    if (partial_ && partial_->size() == partial_size_) {
      std::string msg = std::move(*partial_);
      partial_.reset();
      return msg;
    }
    // The status is reported only once every queued chunk is taken, so messages that arrived
    // before the close are still read; an OK close gives EndOfStream.
    if (chunks_.empty() && status_) {
      if (status_->ok()) return rpc::EndOfStream();
      return status_->error();
    }
    // A wakeup with new chunks or a status loops back to the top; TimedOut only when the deadline
    // passed and neither came.
    if (chunks_.empty() && cv_.wait_until(lock, until) == std::cv_status::timeout && chunks_.empty() &&
        !status_) {
      return TimedOut();
    }
  }
}

// Empty when the call closed without headers or the timeout passed.
std::optional<rpc::Metadata> PeerCall::WaitHeaders(Clock::duration timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return headers_.has_value() || status_.has_value(); });
  return headers_;
}

// Empty when the timeout passed before the call closed.
std::optional<core::Status> PeerCall::WaitStatus(Clock::duration timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return status_.has_value(); });
  return status_;
}

rpc::Metadata PeerCall::trailers() const {
  std::lock_guard lock(mu_);
  return trailers_;
}

std::vector<std::pair<bool, std::size_t>> PeerCall::chunk_log() const {
  std::lock_guard lock(mu_);
  return chunk_log_;
}

// ---- PeerTunnel and its gRPC call ----

// The call carries frames as raw messages, so that tests can also send bytes that are no frame.
class TunnelReactor : public grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
 public:
  // The negotiation header has to be added before the initial metadata goes out. The reactor is
  // stored as reactor_ before any write can start. With a refusal the call is finished at once and
  // nothing is ever read.
  TunnelReactor(grpc::CallbackServerContext* ctx, std::shared_ptr<PeerTunnel> tunnel, bool negotiate,
                const std::optional<core::Error>& refusal)
      : tunnel_(std::move(tunnel)) {
    if (negotiate) ctx->AddInitialMetadata(grpctunnel::kNegotiateKey, grpctunnel::kNegotiateOn);
    {
      std::lock_guard lock(tunnel_->mu_);
      tunnel_->reactor_ = this;
    }
    // The robot waits for the headers before it does anything else.
    StartSendInitialMetadata();
    if (refusal) {
      tunnel_->Finish(grpc::Status(static_cast<grpc::StatusCode>(refusal->code()), refusal->message()));
      return;
    }
    StartRead(&in_);
  }

  // A failed read ends the tunnel with an OK status, which every open call turns into TunnelGone.
  void OnReadDone(bool ok) override {
    if (!ok) {
      // The robot half-closed or the call broke: nothing more comes.
      tunnel_->OnEnd(core::Status());
      tunnel_->Finish(grpc::Status::OK);
      return;
    }
    v1::ServerToClient frame;
    grpc::ProtoBufferReader reader(&in_);
    // Bytes that do not parse as a frame end the tunnel and the gRPC call with INTERNAL.
    if (!frame.ParseFromZeroCopyStream(&reader)) {
      const core::Error bad =
          core::Error::Status(core::Code::kInternal, "a frame of the robot does not parse");
      tunnel_->OnEnd(bad);
      tunnel_->Finish(grpc::Status(grpc::StatusCode::INTERNAL, bad.message()));
      return;
    }
    // The buffer is reused for the next read, so it is cleared first.
    in_.Clear();
    tunnel_->OnRead(frame);
    {
      std::lock_guard lock(tunnel_->mu_);
      // Checked after each frame: the frame just read is still delivered, but once StopReading was
      // called no further read is started.
      if (tunnel_->stop_reading_) return;
    }
    StartRead(&in_);
  }

  // The written buffer leaves the queue and the next one starts; after a failed write the queue is
  // dropped. Either way a Finish that was waiting for this write can now go ahead.
  void OnWriteDone(bool ok) override {
    std::lock_guard lock(tunnel_->mu_);
    tunnel_->writes_.pop_front();
    tunnel_->writing_ = false;
    if (!ok) {
      tunnel_->writes_.clear();  // the call is broken: nothing more goes out
    } else {
      tunnel_->StartWriteLocked();
    }
    tunnel_->FinishIfIdleLocked();
  }

  // Cancellation ends every open call with a kCanceled error.
  void OnCancel() override {
    tunnel_->OnEnd(core::Error::Status(core::Code::kCanceled, "tunnel call cancelled"));
    tunnel_->Finish(grpc::Status::CANCELLED);
  }

  // The last callback of the call: with reactor_ cleared, writes fail with TunnelGone and
  // WaitEnded can return. The reactor owns itself and deletes itself here, dropping its share of
  // the tunnel.
  void OnDone() override {
    {
      std::lock_guard lock(tunnel_->mu_);
      tunnel_->reactor_ = nullptr;
      tunnel_->finished_ = true;
      tunnel_->cv_.notify_all();
    }
    tunnel_->OnEnd(core::Status());
    delete this;
  }

 private:
  std::shared_ptr<PeerTunnel> tunnel_;
  grpc::ByteBuffer in_;
};

PeerTunnel::PeerTunnel(rpc::Metadata request_metadata, bool negotiated)
    : request_metadata_(std::move(request_metadata)), negotiated_(negotiated) {}

PeerTunnel::~PeerTunnel() = default;

// A value {"a.S":"1","b.T":"2"} gives a.S and b.T; "plain.S", or text that starts with "{" but is
// no JSON object, is taken whole as one name.
std::vector<std::string> PeerTunnel::services() const {
  std::vector<std::string> names;
  auto it = request_metadata_.find("services");
  if (it == request_metadata_.end()) return names;
  for (const std::string& value : it->second) {
    // The robot sends a JSON object from service name to version; a value
    // that is no such object is taken as one service name.
    google::protobuf::Struct obj;
    if (value.starts_with("{") && google::protobuf::util::JsonStringToMessage(value, &obj).ok()) {
      for (const auto& [name, version] : obj.fields()) names.push_back(name);
    } else {
      names.push_back(value);
    }
  }
  return names;
}

// The metadata is parsed again on each call.
bool PeerTunnel::HasService(const std::string& service) const {
  const auto s = services();
  return std::find(s.begin(), s.end(), service) != s.end();
}

// Empty when the tunnel ended first or the timeout passed.
std::optional<v1::Settings> PeerTunnel::WaitSettings(Clock::duration timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return settings_.has_value() || ended_; });
  return settings_;
}

// Revision one unless the robot's settings offer no revision one, then revision zero; the send
// window comes from the settings when present, and options.revision overrides the choice. The call
// is entered in calls_ before its new_stream frame is written, so a quick reply already finds it.
core::Result<std::shared_ptr<PeerCall>> PeerTunnel::NewCall(const std::string& method, CallOptions options) {
  v1::ProtocolRevision revision = v1::REVISION_ONE;
  std::uint32_t send_window = grpctunnel::kInitialWindowSize;
  std::int64_t id = 0;
  std::shared_ptr<PeerCall> call;
  {
    std::lock_guard lock(mu_);
    if (ended_ || finish_) return TunnelGone();
    if (settings_) {
      const auto& offered = settings_->supported_protocol_revisions();
      if (std::find(offered.begin(), offered.end(), v1::REVISION_ONE) == offered.end()) {
        revision = v1::REVISION_ZERO;
      }
      send_window = settings_->initial_window_size();
    }
    if (options.revision) revision = *options.revision;
    id = next_id_++;
    call.reset(new PeerCall(shared_from_this(), id, revision, send_window, options.window));
    calls_[id] = call;
  }
  v1::ClientToServer f;
  f.set_stream_id(id);
  auto* ns = f.mutable_new_stream();
  ns->set_method_name(method);
  grpctunnel::ToProto(options.metadata, ns->mutable_request_headers());
  ns->set_initial_window_size(options.window);
  ns->set_protocol_revision(revision);
  if (core::Status st = Write(f); !st.ok()) return st.error();
  return call;
}

// A single request and a single response message, then the status; the timeout applies to each of
// the two waits, so the whole call can take up to twice as long. A stream that ends with no
// message becomes an INTERNAL error.
core::Result<std::string> PeerTunnel::Unary(const std::string& method, std::string_view request,
                                            CallOptions options, Clock::duration timeout) {
  auto call = NewCall(method, std::move(options));
  if (!call.ok()) return call.error();
  if (core::Status st = (*call)->Send(request); !st.ok()) return st.error();
  if (core::Status st = (*call)->HalfClose(); !st.ok()) return st.error();
  core::Result<std::string> resp = (*call)->Recv(timeout);
  if (!resp.ok()) {
    if (resp.error().Is(rpc::EndOfStream())) {
      return core::Error::Status(core::Code::kInternal, "no response message");
    }
    return resp.error();
  }
  std::optional<core::Status> status = (*call)->WaitStatus(timeout);
  if (!status) return TimedOut();
  if (!status->ok()) return status->error();
  return resp;
}

core::Status PeerTunnel::SendFrame(v1::ClientToServer frame) { return Write(frame); }

// Queued as given, which lets tests send bytes that are no frame.
core::Status PeerTunnel::SendRaw(std::string bytes) { return WriteBytes(std::move(bytes)); }

core::Status PeerTunnel::Write(const v1::ClientToServer& frame) {
  return WriteBytes(frame.SerializeAsString());
}

// The slice is made before mu_ is taken. Writes are refused once the tunnel ended, a Finish was
// requested or the reactor is gone; otherwise the bytes are queued as one buffer and sent in
// order.
core::Status PeerTunnel::WriteBytes(std::string bytes) {
  grpc::Slice slice(std::move(bytes));
  std::lock_guard lock(mu_);
  if (ended_ || finish_ || reactor_ == nullptr) return TunnelGone();
  writes_.emplace_back(&slice, 1);
  StartWriteLocked();
  return {};
}

// Needs mu_ held; at most one write is in flight, and OnWriteDone starts the next.
void PeerTunnel::StartWriteLocked() {
  if (writing_ || writes_.empty() || reactor_ == nullptr || finished_) return;
  writing_ = true;
  // A deque keeps its front in place while more frames are queued behind it.
  reactor_->StartWrite(&writes_.front());
}

// The first status wins. While a write is in flight the finish is put off until OnWriteDone calls
// FinishIfIdleLocked.
void PeerTunnel::Finish(grpc::Status status) {
  std::lock_guard lock(mu_);
  if (!finish_) finish_ = std::move(status);
  FinishIfIdleLocked();
}

void PeerTunnel::FinishIfIdleLocked() {
  if (!finish_ || writing_ || finished_ || reactor_ == nullptr) return;
  finished_ = true;
  // Frames still queued behind the written one are dropped once the call finishes.
  writes_.clear();
  reactor_->Finish(*finish_);
}

void PeerTunnel::StopReading() {
  std::lock_guard lock(mu_);
  stop_reading_ = true;
}

// Ends the tunnel call with OK; Drop ends it with the given code and message.
void PeerTunnel::Close() { Finish(grpc::Status::OK); }

void PeerTunnel::Drop(core::Code code, const std::string& message) {
  Finish(grpc::Status(static_cast<grpc::StatusCode>(code), message));
}

// True only when the tunnel has ended and OnDone has cleared the reactor.
bool PeerTunnel::WaitEnded(Clock::duration timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return ended_ && reactor_ == nullptr; });
}

bool PeerTunnel::ended() const {
  std::lock_guard lock(mu_);
  return ended_;
}

// Settings frames are kept and routed to no call; frames of unknown stream ids are dropped. A
// close removes the entry before delivery, so the id can serve a later call, and the frame is
// delivered outside mu_.
void PeerTunnel::OnRead(const v1::ServerToClient& frame) {
  std::shared_ptr<PeerCall> call;
  {
    std::lock_guard lock(mu_);
    if (frame.has_settings()) {
      settings_ = frame.settings();
      cv_.notify_all();
      return;
    }
    auto it = calls_.find(frame.stream_id());
    if (it == calls_.end()) return;
    call = it->second.lock();
    if (frame.has_close_stream()) calls_.erase(it);  // the id may be used again
  }
  if (call) call->OnFrame(frame);
}

// Can run more than once (a failed read, then OnDone); NewCall refuses new calls after ended_ is
// set, so later runs find no calls. The calls are swapped out so they are told outside mu_.
void PeerTunnel::OnEnd(const core::Status& why) {
  std::map<std::int64_t, std::weak_ptr<PeerCall>> calls;
  {
    std::lock_guard lock(mu_);
    ended_ = true;
    calls.swap(calls_);
    cv_.notify_all();
  }
  for (auto& [id, weak] : calls) {
    if (auto c = weak.lock()) c->OnTunnelEnd(why);
  }
}

// Erased only when no PeerCall for the id is alive any more.
void PeerTunnel::Forget(std::int64_t id) {
  std::lock_guard lock(mu_);
  auto it = calls_.find(id);
  if (it != calls_.end() && it->second.expired()) calls_.erase(it);
}

// ---- CloudPeer ----

class CloudPeer::TunnelService
    : public v1::TunnelService::WithCallbackMethod_OpenTunnel<
          v1::TunnelService::WithRawCallbackMethod_OpenReverseTunnel<v1::TunnelService::Service>> {
 public:
  explicit TunnelService(CloudPeer* peer) : peer_(peer) {}
  using v1::TunnelService::Service::OpenReverseTunnel;  // the synchronous form stays unused

  // Negotiation is accepted only when the peer allows it and the first value of the robot's offer
  // equals kNegotiateOn. The reactor is made before the tunnel is published, so waiters never see
  // a tunnel without its reactor.
  grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* OpenReverseTunnel(
      grpc::CallbackServerContext* ctx) override {
    rpc::Metadata md = rpc::FromGrpcMetadata(ctx->client_metadata());
    auto offer = md.find(grpctunnel::kNegotiateKey);
    const bool negotiate = peer_->accept_negotiation_ && offer != md.end() && !offer->second.empty() &&
                           offer->second.front() == grpctunnel::kNegotiateOn;
    std::shared_ptr<PeerTunnel> tunnel(new PeerTunnel(std::move(md), negotiate));
    auto* reactor = new TunnelReactor(ctx, tunnel, negotiate, peer_->refuse_tunnels_);
    peer_->Accepted(std::move(tunnel));
    return reactor;
  }

 private:
  CloudPeer* peer_;
};

// The prefix must start at position 0; with port 0, AddListeningPort writes the port actually
// chosen, and a port still 0 afterwards means nothing was bound.
core::Result<std::unique_ptr<CloudPeer>> CloudPeer::Start(PeerOptions options) {
  // Tests and the demo stay on loopback.
  if (options.listen_address.rfind("127.0.0.1:", 0) != 0) {
    return core::Error::Plain("listen address must be 127.0.0.1:<port>, not " + options.listen_address);
  }
  std::unique_ptr<CloudPeer> peer(new CloudPeer());
  peer->accept_negotiation_ = options.accept_negotiation;
  peer->refuse_tunnels_ = options.refuse_tunnels;
  peer->service_ = std::make_unique<TunnelService>(peer.get());

  grpc::SslServerCredentialsOptions ssl;
  ssl.pem_key_cert_pairs.push_back({options.server_key, options.server_cert});
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort(options.listen_address, grpc::SslServerCredentials(ssl), &port);
  // The robot pings every few seconds, also while no call is open.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 1000);
  // A strike limit of 0 means no limit in gRPC, and with pings allowed without calls the robot's
  // pings never get the connection closed.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  builder.RegisterService(peer->service_.get());
  // Further services, such as the session-management fake, share the same server.
  for (grpc::Service* s : options.services) builder.RegisterService(s);
  peer->server_ = builder.BuildAndStart();
  if (!peer->server_ || port == 0) return core::Error::Plain("cannot listen on " + options.listen_address);
  peer->target_ = "127.0.0.1:" + std::to_string(port);
  return peer;
}

CloudPeer::~CloudPeer() { Shutdown(); }

// Runs only once; a deadline of now cuts open calls, and Wait returns once the server has stopped.
void CloudPeer::Shutdown() {
  {
    std::lock_guard lock(mu_);
    if (shut_down_) return;
    shut_down_ = true;
  }
  // Open tunnels are cut at once instead of waited for.
  server_->Shutdown(std::chrono::system_clock::now());
  server_->Wait();
}

// tunnels_ keeps every tunnel; unclaimed_ keeps those not yet handed out by WaitForTunnel.
void CloudPeer::Accepted(std::shared_ptr<PeerTunnel> tunnel) {
  std::lock_guard lock(mu_);
  tunnels_.push_back(tunnel);
  unclaimed_.push_back(std::move(tunnel));
  cv_.notify_all();
}

// Claims the first unclaimed, still open tunnel that lists the service, checked again on each
// notify; returns null when the timeout passes first.
std::shared_ptr<PeerTunnel> CloudPeer::WaitForTunnel(const std::string& service, Clock::duration timeout) {
  std::unique_lock lock(mu_);
  std::shared_ptr<PeerTunnel> found;
  cv_.wait_for(lock, timeout, [&] {
    auto it = std::find_if(unclaimed_.begin(), unclaimed_.end(),
                           [&](const auto& t) { return t->HasService(service) && !t->ended(); });
    if (it == unclaimed_.end()) return false;
    found = *it;
    unclaimed_.erase(it);
    return true;
  });
  return found;
}

// A copy, so callers can walk it without holding mu_.
std::vector<std::shared_ptr<PeerTunnel>> CloudPeer::tunnels() const {
  std::lock_guard lock(mu_);
  return tunnels_;
}

}  // namespace cloudpeer
