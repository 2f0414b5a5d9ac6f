#pragma once

// One reverse tunnel being served: the read loop, the table of open streams,
// and the streams themselves. Internal to ReverseTunnelServer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/status.h"
#include "core/thread_group.h"
#include "google/rpc/status.pb.h"
#include "grpctunnel/v1/tunnel.pb.h"
#include "rpc/server_stream.h"
#include "rpc/service.h"
#include "tunnel/flow_control.h"
#include "tunnel/frame_writer.h"
#include "tunnel/reverse_tunnel_server.h"
#include "tunnel/transport.h"

namespace grpctunnel::internal {

struct RegisteredService {
  rpc::ServiceDesc desc;
  rpc::Implementation impl;
};
using Registry = std::map<std::string, RegisteredService>;

// The final status of a call as it goes into close_stream: none for success.
// The call context's own errors travel as plain errors, so a cancelled call
// ends with UNKNOWN "context canceled".
std::optional<google::rpc::Status> FinalStatus(const std::optional<core::Error>& err);

class TunnelServer;

// One accepted call on the tunnel.
class TunnelStream : public rpc::ServerStream, public std::enable_shared_from_this<TunnelStream> {
 public:
  struct Params {
    std::int64_t id = 0;
    std::string method;  // without the leading "/"
    bool is_client_stream = false;
    bool is_server_stream = false;
    void* impl = nullptr;
    rpc::MethodHandler unary;  // exactly one of the two handlers is set
    rpc::StreamHandler streaming;
    std::shared_ptr<const Registry> services;  // keeps the implementation alive
    int revision = 0;
    std::uint32_t initial_window = 0;  // the peer's window: our initial send credit
    std::uint32_t max_receive_message_size = 0;
  };

  TunnelStream(Params params, core::ContextPtr ctx, core::CancelFunc cancel, TunnelCallPtr call,
               std::shared_ptr<FrameWriter> writer, std::weak_ptr<TunnelServer> tunnel);
  ~TunnelStream() override;

  // Runs the handler on a thread of `threads`, then finishes the stream. Fails
  // when no thread can be started; the handler does not run then.
  core::Status Start(core::ThreadGroup& threads);
  // Routes one frame of this stream from the read loop.
  void AcceptClientFrame(v1::ClientToServer& frame);
  // Ends the call with `err` (none: success): cancels its context, stops its
  // input, and queues its last frames. Only the first finish writes frames.
  void Finish(const std::optional<core::Error>& err);

  const std::string& method() const { return p_.method; }
  // The trailer operation of the transport stream, which reports a finished call.
  core::Status SetTrailerChecked(const rpc::Metadata& md);

  // rpc::ServerStream
  core::Status SetHeader(const rpc::Metadata& md) override;
  core::Status SendHeader(const rpc::Metadata& md) override;
  void SetTrailer(const rpc::Metadata& md) override { (void)SetTrailerChecked(md); }
  const core::ContextPtr& Context() const override { return ctx_; }
  core::Status SendMsg(const google::protobuf::MessageLite& msg) override;
  core::Status RecvMsg(google::protobuf::MessageLite* msg) override;

 private:
  friend class TunnelServer;

  struct ReadResult {
    std::string data;
    std::optional<core::Error> err;
    bool ok = true;  // false: a protocol violation, which finishes the stream
  };

  void Run();
  void HalfClose(const std::optional<core::Error>& err);
  ReadResult ReadMsg();
  ReadResult ReadMsgLocked();
  core::Status SetHeaderImpl(const rpc::Metadata& md, bool send);
  core::Status SendHeadersLocked();
  // Queues a frame of this stream unless its last frames are queued already,
  // for the thread that holds `write_mu_`: its place is kept in `staged_`, and
  // the thread writes it with WriteStaged once the lock is released.
  core::Status Stage(v1::ServerToClient frame);
  // Writes what was staged at `place`, if anything; `queued`, how staging went,
  // is the result unless it went well.
  core::Status WriteStaged(const core::Status& queued, std::optional<std::uint64_t> place);
  // Runs `staging`, which may Stage a frame, under `write_mu_`, then writes
  // that frame with WriteStaged: the result is that of `staging` when it
  // failed, else that of the write.
  template <typename Staging>
  core::Status StageAndWrite(Staging staging);
  core::Status SendMsgLocked(const google::protobuf::MessageLite& msg);
  // Queues the last frames; nothing of this stream is queued after them.
  void EmitFinal(std::vector<v1::ServerToClient> frames);
  core::Status SendChunk(std::string_view chunk, std::uint32_t total, bool first);
  void SendWindowUpdate(std::uint32_t n);
  core::Error Ended() const;

  const Params p_;
  const core::ContextPtr ctx_;
  const core::CancelFunc cancel_;
  // What the peer still wants of the call, shared with its frames: until it cancels the call or the
  // deadline passes, they are owed to it however long it takes them, even once the handler has
  // returned, and a stalled write does not end the tunnel.
  const TunnelCallPtr call_;
  const std::shared_ptr<FrameWriter> writer_;
  const std::weak_ptr<TunnelServer> tunnel_;
  std::unique_ptr<Sender> sender_;
  std::shared_ptr<Receiver> receiver_;

  std::mutex half_mu_;
  std::optional<core::Error> half_closed_;
  std::atomic<bool> half_closed_flag_{false};
  // Set by the first finish, under `half_mu_` with the reason it gives, and before the handler's
  // context is cancelled: a handler woken by that cancel finds the call over, so what it sets then
  // never reaches the close frame. `closed_` is set after it, so a test of it covers that one.
  std::atomic<bool> finish_started_{false};
  std::optional<core::Error> finish_reason_;

  std::mutex read_mu_;
  std::optional<core::Error> read_err_;

  std::mutex write_mu_;
  std::uint32_t num_sent_ = 0;
  rpc::Metadata headers_;
  rpc::Metadata trailers_;
  bool sent_headers_ = false;
  bool closed_ = false;
  std::optional<std::uint64_t> staged_;  // the last frame staged under write_mu_, not yet written

  std::mutex wire_mu_;
  bool wire_closed_ = false;

  core::Registration stop_input_;  // last: unregistered before the receiver goes
};

class TunnelServer : public std::enable_shared_from_this<TunnelServer> {
 public:
  TunnelServer(std::shared_ptr<FrameTransport> transport, std::shared_ptr<FrameWriter> writer,
               std::shared_ptr<const Registry> services, bool client_accepts_settings, ServerOptions options,
               std::function<bool()> is_closing, core::ThreadGroup& threads);

  // The read loop, on the calling thread: returns no error when the peer
  // ended the tunnel normally, else the error that ended it.
  core::Status Serve(const core::ContextPtr& ctx);
  // Calls taken on; read once Serve has returned.
  std::uint64_t calls() const { return calls_; }

 private:
  friend class TunnelStream;

  struct Created {
    bool ok = true;  // with an error: false ends the tunnel, true refuses this stream only
    std::optional<core::Error> err;
  };

  Created CreateStream(const core::ContextPtr& ctx, const TunnelCallPtr& call, const v1::NewStream& ns,
                       std::optional<rpc::Metadata> md);
  std::shared_ptr<TunnelStream> GetStream(std::int64_t id);
  // Queues the stream's last frames and frees its id in one step, so that a
  // new stream on the id cannot start before them.
  void Release(TunnelStream* stream, std::vector<v1::ServerToClient> frames);

  const std::shared_ptr<FrameTransport> transport_;
  const std::shared_ptr<FrameWriter> writer_;
  const std::shared_ptr<const Registry> services_;
  const bool client_accepts_settings_;
  const ServerOptions options_;
  const std::function<bool()> is_closing_;
  core::ThreadGroup& threads_;

  std::shared_mutex mu_;
  std::map<std::int64_t, std::shared_ptr<TunnelStream>> streams_;
  std::uint64_t calls_ = 0;  // the read loop's own
};

}  // namespace grpctunnel::internal
