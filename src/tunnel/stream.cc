#include <exception>
#include <string>
#include <utility>

#include "rpc/errors.h"
#include "rpc/log.h"
#include "rpc/status_proto.h"
#include "tunnel/metadata_proto.h"
#include "tunnel/protocol.h"
#include "tunnel/tunnel_server.h"

namespace grpctunnel::internal {

namespace {

core::Error InvalidArgument(std::string text) {
  return core::Error::Status(core::Code::kInvalidArgument, std::move(text));
}

}  // namespace

std::optional<google::rpc::Status> FinalStatus(const std::optional<core::Error>& err) {
  if (!err) return std::nullopt;
  if (err->SameAs(core::Canceled()) || err->SameAs(core::DeadlineExceeded())) {
    google::rpc::Status s;
    s.set_code(static_cast<int>(core::Code::kUnknown));
    s.set_message(err->message());
    return s;
  }
  return rpc::ToStatusProto(*err);
}

TunnelStream::TunnelStream(Params params, core::ContextPtr ctx, core::CancelFunc cancel, TunnelCallPtr call,
                           std::shared_ptr<FrameWriter> writer, std::weak_ptr<TunnelServer> tunnel)
    : p_(std::move(params)),
      ctx_(std::move(ctx)),
      cancel_(std::move(cancel)),
      call_(std::move(call)),
      writer_(std::move(writer)),
      tunnel_(std::move(tunnel)) {
  auto send = [this](std::string_view chunk, std::uint32_t total, bool first) {
    return SendChunk(chunk, total, first);
  };
  if (p_.revision == 1) {
    // Frames held back must go out before a wait: the peer grants credit for
    // data it has, and sends more once it has the updates. A sender that waits
    // for credit holds the stream's write lock, so the writing thread writes
    // for it; a reader holds no lock the read loop may wait for.
    sender_ = NewWindowedSender(ctx_, send, p_.initial_window, [this] { writer_->Release(); });
    receiver_ = NewWindowedReceiver([this](std::uint32_t n) { SendWindowUpdate(n); }, kInitialWindowSize,
                                    [this] { (void)writer_->WriteFlowFrames(); });
  } else {
    sender_ = NewUnwindowedSender(send);
    receiver_ = NewUnwindowedReceiver();
  }
  // When the call context ends, waiting reads end and queued data is dropped.
  Receiver* receiver = receiver_.get();
  stop_input_ = ctx_->OnDone([receiver] { receiver->Cancel(); });
}

TunnelStream::~TunnelStream() { stop_input_.Reset(); }

core::Status TunnelStream::Start(core::ThreadGroup& threads) {
  return threads.Go([self = shared_from_this()] { self->Run(); });
}

void TunnelStream::Run() {
  std::optional<core::Error> result;
  try {
    if (p_.streaming) {
      if (core::Status st = p_.streaming(p_.impl, *this); !st.ok()) result = st.error();
    } else {
      rpc::Decoder decode = [this](google::protobuf::MessageLite* msg) { return RecvMsg(msg); };
      core::Result<rpc::MessagePtr> resp = p_.unary(p_.impl, ctx_, decode, nullptr);
      if (!resp.ok()) {
        result = resp.error();
      } else if (*resp == nullptr) {
        result = core::Error::Status(core::Code::kInternal, "handler returned no response");
      } else if (core::Status st = SendMsg(**resp); !st.ok()) {
        result = st.error();
      }
    }
  } catch (const std::exception& e) {
    rpc::Log(rpc::LogLevel::kError, "tunnel stream " + std::to_string(p_.id) + " " + p_.method +
                                        ": handler ended abnormally: " + e.what());
    result = core::Error::Status(core::Code::kInternal, "panic");
  } catch (...) {
    rpc::Log(rpc::LogLevel::kError,
             "tunnel stream " + std::to_string(p_.id) + " " + p_.method + ": handler ended abnormally");
    result = core::Error::Status(core::Code::kInternal, "panic");
  }
  Finish(result);
  // Its place under the bound stays taken while the call's frames wait.
  writer_->HandlerReturned(call_);
}

void TunnelStream::AcceptClientFrame(v1::ClientToServer& frame) {
  switch (frame.frame_case()) {
    case v1::ClientToServer::kWindowUpdate:
      sender_->UpdateWindow(frame.window_update());
      return;
    case v1::ClientToServer::kHalfClose:
      HalfClose(std::nullopt);
      return;
    case v1::ClientToServer::kCancel:
      // The peer waits for none of the call's frames now, its close frames included.
      call_->GiveUp();
      Finish(core::Canceled());
      return;
    case v1::ClientToServer::kRequestMessage: {
      auto* m = frame.mutable_request_message();
      if (core::Status st = receiver_->Accept(RequestChunk{true, m->size(), std::move(*m->mutable_data())});
          !st.ok()) {
        Finish(st.error());
      }
      return;
    }
    case v1::ClientToServer::kMoreRequestData:
      if (core::Status st =
              receiver_->Accept(RequestChunk{false, 0, std::move(*frame.mutable_more_request_data())});
          !st.ok()) {
        Finish(st.error());
      }
      return;
    case v1::ClientToServer::kNewStream:
      return;  // the read loop handles these
    case v1::ClientToServer::FRAME_NOT_SET:
      Finish(core::Error::Plain("protocol error: unrecognized frame type"));
      return;
  }
}

void TunnelStream::HalfClose(const std::optional<core::Error>& err) {
  std::lock_guard lock(half_mu_);
  if (half_closed_) return;
  half_closed_ = err ? *err : rpc::EndOfStream();
  half_closed_flag_ = true;
  receiver_->Close();
}

void TunnelStream::Finish(const std::optional<core::Error>& err) {
  // The first finish decides the call's status, even if a later one (the
  // handler returning after a cancel, say) gets to write first.
  std::optional<core::Error> reason;
  {
    std::lock_guard lock(half_mu_);
    if (!finish_started_.exchange(true)) finish_reason_ = err;
    reason = finish_reason_;
  }
  cancel_();
  HalfClose(err);
  std::lock_guard lock(write_mu_);
  if (closed_) return;
  closed_ = true;
  std::vector<v1::ServerToClient> frames;
  if (!sent_headers_) {
    v1::ServerToClient& h = frames.emplace_back();
    h.set_stream_id(p_.id);
    ToProto(headers_, h.mutable_response_headers());
    sent_headers_ = true;
    headers_.clear();
  }
  v1::ServerToClient& c = frames.emplace_back();
  c.set_stream_id(p_.id);
  auto* close = c.mutable_close_stream();
  ToProto(trailers_, close->mutable_response_trailers());
  trailers_.clear();
  if (auto status = FinalStatus(reason)) *close->mutable_status() = std::move(*status);
  if (auto tunnel = tunnel_.lock()) {
    tunnel->Release(this, std::move(frames));
  } else {
    EmitFinal(std::move(frames));
  }
}

core::Status TunnelStream::Stage(v1::ServerToClient frame) {
  std::lock_guard lock(wire_mu_);
  if (wire_closed_) return Ended();
  core::Result<std::uint64_t> place = writer_->Stage(std::move(frame), call_);
  if (!place.ok()) return place.error();
  staged_ = *place;
  return {};
}

core::Status TunnelStream::WriteStaged(const core::Status& queued, std::optional<std::uint64_t> place) {
  const core::Status written = place ? writer_->WriteThrough(*place) : core::Status{};
  return queued.ok() ? written : queued;
}

void TunnelStream::EmitFinal(std::vector<v1::ServerToClient> frames) {
  std::lock_guard lock(wire_mu_);
  if (wire_closed_) return;
  wire_closed_ = true;
  // A tunnel that is over or half-closed refuses them; nothing more can be done.
  for (auto& f : frames) (void)writer_->Push(std::move(f), call_);
}

core::Error TunnelStream::Ended() const {
  if (auto err = ctx_->Err()) return *err;
  return rpc::EndOfStream();
}

core::Status TunnelStream::SendChunk(std::string_view chunk, std::uint32_t total, bool first) {
  if (core::Status st = writer_->WaitForRoom(ctx_); !st.ok()) return st;
  v1::ServerToClient frame;
  frame.set_stream_id(p_.id);
  if (first) {
    auto* m = frame.mutable_response_message();
    m->set_size(total);
    m->set_data(std::string(chunk));
  } else {
    frame.set_more_response_data(std::string(chunk));
  }
  return Stage(std::move(frame));
}

void TunnelStream::SendWindowUpdate(std::uint32_t n) {
  // Once the peer has half-closed it sends nothing more, so needs no credit.
  if (half_closed_flag_) return;
  v1::ServerToClient frame;
  frame.set_stream_id(p_.id);
  frame.set_window_update(n);
  // The update goes out with the handler's reply, or before the handler waits
  // for more: not as a write of its own ahead of the reply.
  std::lock_guard lock(wire_mu_);
  if (!wire_closed_) (void)writer_->Defer(std::move(frame), call_);
}

core::Status TunnelStream::RecvMsg(google::protobuf::MessageLite* msg) {
  ReadResult r;
  {
    std::lock_guard lock(read_mu_);
    r = ReadMsg();
  }
  if (r.err) {
    if (!r.ok) Finish(*r.err);
    return *r.err;
  }
  if (!msg->ParseFromString(r.data))
    return core::Error::Plain("proto: cannot parse invalid wire-format data");
  return {};
}

TunnelStream::ReadResult TunnelStream::ReadMsg() {
  ReadResult first = ReadMsgLocked();
  if (first.err || p_.is_client_stream) return first;
  // A method without a request stream takes exactly one request: wait for
  // the half-close before handing it over.
  ReadResult second = ReadMsgLocked();
  if (!second.err) {
    ReadResult r;
    r.err = InvalidArgument("Already received request for non-client-stream method " + p_.method);
    r.ok = false;
    read_err_ = r.err;
    return r;
  }
  if (!second.err->Is(rpc::EndOfStream()) || !second.ok) return second;
  return first;
}

TunnelStream::ReadResult TunnelStream::ReadMsgLocked() {
  ReadResult r;
  if (read_err_) {
    r.err = read_err_;
    return r;
  }
  auto fail = [&](core::Error err, bool ok) {
    r.data.clear();
    r.err = std::move(err);
    r.ok = ok;
    read_err_ = r.err;
    return r;
  };
  bool open = false;
  std::uint32_t expected = 0;
  std::string buffer;
  for (;;) {
    if (auto err = ctx_->Err()) return fail(*err, true);
    std::optional<RequestChunk> chunk = receiver_->Dequeue();
    if (!chunk) {
      std::lock_guard lock(half_mu_);
      if (half_closed_) return fail(*half_closed_, true);
      if (auto err = ctx_->Err()) return fail(*err, true);
      return fail(core::Canceled(), true);
    }
    if (chunk->first) {
      if (open) {
        return fail(InvalidArgument("received request message envelope before previous message finished (" +
                                    std::to_string(buffer.size()) + "/" + std::to_string(expected) + ")"),
                    false);
      }
      if (chunk->data.size() > chunk->size) {
        return fail(InvalidArgument("received more data than indicated by request message envelope"), false);
      }
      // The peer declares the size; refuse to collect more than the limit.
      if (chunk->size > p_.max_receive_message_size) {
        return fail(MessageTooLarge(chunk->size, p_.max_receive_message_size), false);
      }
      if (chunk->data.size() == chunk->size) {
        r.data = std::move(chunk->data);
        return r;
      }
      open = true;
      expected = chunk->size;
      buffer = std::move(chunk->data);
      continue;
    }
    if (!open) return fail(InvalidArgument("never received envelope for request message"), false);
    if (chunk->data.size() > expected - buffer.size()) {
      return fail(InvalidArgument("received more data than indicated by request message envelope"), false);
    }
    buffer += chunk->data;
    if (buffer.size() == expected) {
      r.data = std::move(buffer);
      return r;
    }
  }
}

template <typename Staging>
core::Status TunnelStream::StageAndWrite(Staging staging) {
  std::optional<std::uint64_t> staged;
  core::Status st;
  {
    std::lock_guard lock(write_mu_);
    st = staging();
    staged = std::exchange(staged_, std::nullopt);
  }
  // The frames go out on this thread, with no lock of the stream held: a
  // finish from the read loop never waits for a write.
  return WriteStaged(st, staged);
}

core::Status TunnelStream::SendMsg(const google::protobuf::MessageLite& msg) {
  return StageAndWrite([&] { return SendMsgLocked(msg); });
}

core::Status TunnelStream::SendMsgLocked(const google::protobuf::MessageLite& msg) {
  // Nothing of a stream may follow its close frame.
  if (closed_) return Ended();
  if (!sent_headers_) {
    if (core::Status st = SendHeadersLocked(); !st.ok()) return st;
  }
  if (!p_.is_server_stream && num_sent_ >= 1) {
    return core::Error::Status(core::Code::kInternal,
                               "Already sent response for non-server-stream method " + p_.method);
  }
  if (num_sent_ < UINT32_MAX) ++num_sent_;
  std::string data;
  if (!msg.SerializeToString(&data)) return core::Error::Plain("proto: failed to serialize message");
  if (data.size() > kMaxMessageSize) return MessageTooLarge(data.size(), kMaxMessageSize);
  return sender_->Send(data);
}

core::Status TunnelStream::SetHeader(const rpc::Metadata& md) { return SetHeaderImpl(md, false); }

core::Status TunnelStream::SendHeader(const rpc::Metadata& md) { return SetHeaderImpl(md, true); }

core::Status TunnelStream::SetHeaderImpl(const rpc::Metadata& md, bool send) {
  return StageAndWrite([&]() -> core::Status {
    // Once the call finishes, the close frame carries the headers not yet sent.
    if (sent_headers_ || finish_started_) return core::Error::Plain("already sent headers");
    rpc::Merge(headers_, md);
    if (!send) return {};
    return SendHeadersLocked();
  });
}

core::Status TunnelStream::SendHeadersLocked() {
  v1::ServerToClient frame;
  frame.set_stream_id(p_.id);
  ToProto(headers_, frame.mutable_response_headers());
  sent_headers_ = true;
  headers_.clear();
  return Stage(std::move(frame));
}

core::Status TunnelStream::SetTrailerChecked(const rpc::Metadata& md) {
  std::lock_guard lock(write_mu_);
  if (finish_started_) return core::Error::Plain("already finished");
  rpc::Merge(trailers_, md);
  return {};
}

}  // namespace grpctunnel::internal
