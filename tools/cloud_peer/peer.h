#pragma once

// The cloud's end of the reverse tunnel, for tests and the demo: a TLS gRPC
// server on 127.0.0.1 that accepts the robot's OpenReverseTunnel calls and
// starts calls over them as the cloud does.

#include <google/protobuf/message_lite.h>
#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/status.h"
#include "grpctunnel/v1/tunnel.pb.h"
#include "rpc/metadata.h"
#include "tunnel/flow_control.h"

namespace cloudpeer {

using core::Clock;

class PeerTunnel;

struct CallOptions {
  rpc::Metadata metadata;  // the call's request headers
  // The revision of this stream; by default revision one when the robot
  // offered it (or sent no settings), else zero.
  std::optional<grpctunnel::v1::ProtocolRevision> revision;
  // This end's receive window: the robot's initial credit under revision one.
  // Large enough that a robot streaming large messages does not wait for
  // credit after each one.
  std::uint32_t window = 1u << 20;
};

// One call over a tunnel, from the calling side.
class PeerCall {
 public:
  std::int64_t id() const { return id_; }
  grpctunnel::v1::ProtocolRevision revision() const { return revision_; }

  // Sends one request message, waiting for credit under revision one.
  core::Status Send(std::string_view message);
  core::Status SendMsg(const google::protobuf::MessageLite& msg) { return Send(msg.SerializeAsString()); }
  core::Status HalfClose();
  // Abandons the call; the robot still answers with its close frame.
  core::Status Cancel();

  // The next response message. Once the call has closed: rpc::EndOfStream()
  // when it ended with OK, else its error. A plain "timed out" error when
  // nothing comes in time.
  core::Result<std::string> Recv(Clock::duration timeout);
  template <typename T>
  core::Result<T> RecvMsg(Clock::duration timeout) {
    core::Result<std::string> raw = Recv(timeout);
    if (!raw.ok()) return raw.error();
    T msg;
    if (!msg.ParseFromString(*raw)) return core::Error::Plain("response does not parse");
    return msg;
  }

  // The response headers, once they have come.
  std::optional<rpc::Metadata> WaitHeaders(Clock::duration timeout);
  // The final status, once the close frame has come (unread messages stay
  // readable); nullopt when it does not come in time.
  std::optional<core::Status> WaitStatus(Clock::duration timeout);
  rpc::Metadata trailers() const;
  // Every data frame of the robot on this call so far: (first frame, bytes).
  std::vector<std::pair<bool, std::size_t>> chunk_log() const;

  ~PeerCall();

 private:
  friend class PeerTunnel;
  struct Chunk {
    bool first;
    std::uint32_t size;
    std::string data;
  };
  PeerCall(std::shared_ptr<PeerTunnel> tunnel, std::int64_t id, grpctunnel::v1::ProtocolRevision revision,
           std::uint32_t send_window, std::uint32_t receive_window);
  // Called by the tunnel's reader; never blocks.
  void OnFrame(const grpctunnel::v1::ServerToClient& frame);
  void OnTunnelEnd(const core::Status& why);

  const std::weak_ptr<PeerTunnel> tunnel_;
  const std::int64_t id_;
  const grpctunnel::v1::ProtocolRevision revision_;
  // Credit goes back in batches of this many bytes (half the window granted), so that a small
  // message does not cost a window update each.
  const std::uint32_t credit_batch_;
  core::ContextPtr ctx_;  // ends with the call; ends credit waits
  core::CancelFunc end_;
  std::unique_ptr<grpctunnel::Sender> sender_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<rpc::Metadata> headers_;
  std::deque<Chunk> chunks_;
  std::vector<std::pair<bool, std::size_t>> chunk_log_;
  std::optional<std::string> partial_;  // a message being put together
  std::uint32_t partial_size_ = 0;
  std::uint32_t unreturned_ = 0;  // bytes taken whose credit has not gone back yet
  std::optional<core::Status> status_;
  rpc::Metadata trailers_;
};

// One robot tunnel (one OpenReverseTunnel call).
class PeerTunnel : public std::enable_shared_from_this<PeerTunnel> {
 public:
  const rpc::Metadata& request_metadata() const { return request_metadata_; }
  // The values of the robot's "services" request metadata.
  std::vector<std::string> services() const;
  bool HasService(const std::string& service) const;
  // When the robot's tunnel call arrived (for start-up timing).
  Clock::time_point accepted_at() const { return accepted_at_; }
  // The settings frame, once it has come.
  std::optional<grpctunnel::v1::Settings> WaitSettings(Clock::duration timeout);

  // Opens a call of `method` ("/" + service + "/" + method).
  core::Result<std::shared_ptr<PeerCall>> NewCall(const std::string& method, CallOptions options = {});
  // One request, half-close, one response.
  core::Result<std::string> Unary(const std::string& method, std::string_view request, CallOptions options,
                                  Clock::duration timeout);
  template <typename Resp>
  core::Result<Resp> UnaryMsg(const std::string& method, const google::protobuf::MessageLite& request,
                              CallOptions options = {}, Clock::duration timeout = std::chrono::seconds(10)) {
    core::Result<std::string> raw = Unary(method, request.SerializeAsString(), std::move(options), timeout);
    if (!raw.ok()) return raw.error();
    Resp msg;
    if (!msg.ParseFromString(*raw)) return core::Error::Plain("response does not parse");
    return msg;
  }
  // Writes a frame as it is (for protocol tests).
  core::Status SendFrame(grpctunnel::v1::ClientToServer frame);
  // Writes `bytes` as one message of the tunnel call, whether or not they parse as a frame.
  core::Status SendRaw(std::string bytes);

  // Takes no more frames of the robot, though the call stays open and the connection answers pings:
  // the robot's writes back up once the transport's windows are full.
  void StopReading();

  // Ends the tunnel call with OK: the robot sees the end of its stream.
  void Close();
  // Ends the tunnel call with an error status.
  void Drop(core::Code code, const std::string& message);
  // True once the tunnel call is over.
  bool WaitEnded(Clock::duration timeout);
  bool ended() const;

  ~PeerTunnel();

 private:
  friend class PeerCall;
  friend class TunnelReactor;
  friend class CloudPeer;
  PeerTunnel(rpc::Metadata request_metadata, bool negotiated);

  core::Status Write(const grpctunnel::v1::ClientToServer& frame);
  core::Status WriteBytes(std::string bytes);
  void Finish(grpc::Status status);
  void StartWriteLocked();
  void FinishIfIdleLocked();
  void OnRead(const grpctunnel::v1::ServerToClient& frame);
  void OnEnd(const core::Status& why);
  void Forget(std::int64_t id);

  const rpc::Metadata request_metadata_;
  const bool negotiated_;
  const Clock::time_point accepted_at_ = Clock::now();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  class TunnelReactor* reactor_ = nullptr;  // null once the call is done
  std::deque<grpc::ByteBuffer> writes_;
  bool writing_ = false;
  std::optional<grpc::Status> finish_;  // asked for; sent when no write is in flight
  bool finished_ = false;
  bool ended_ = false;
  bool stop_reading_ = false;
  std::optional<grpctunnel::v1::Settings> settings_;
  std::map<std::int64_t, std::weak_ptr<PeerCall>> calls_;
  std::int64_t next_id_ = 1;
};

struct PeerOptions {
  // "127.0.0.1:<port>"; port 0 picks a free one.
  std::string listen_address = "127.0.0.1:0";
  std::string server_cert;  // PEM contents
  std::string server_key;   // PEM contents
  // Answer the robot's negotiation offer.
  bool accept_negotiation = true;
  // Refuse every tunnel as a gRPC server does: response headers, then this error status.
  std::optional<core::Error> refuse_tunnels;
  // Further services on the same server (not owned; must outlive the peer).
  std::vector<grpc::Service*> services;
};

class CloudPeer {
 public:
  static core::Result<std::unique_ptr<CloudPeer>> Start(PeerOptions options);
  ~CloudPeer();

  // "127.0.0.1:<port>"
  const std::string& target() const { return target_; }
  // The next tunnel (or one already open and not yet handed out) whose
  // "services" metadata names `service`; nullptr when none comes in time.
  std::shared_ptr<PeerTunnel> WaitForTunnel(const std::string& service, Clock::duration timeout);
  // Every tunnel accepted so far.
  std::vector<std::shared_ptr<PeerTunnel>> tunnels() const;
  // Stops the server at once, dropping every connection.
  void Shutdown();

 private:
  class TunnelService;
  CloudPeer() = default;
  void Accepted(std::shared_ptr<PeerTunnel> tunnel);

  std::string target_;
  bool accept_negotiation_ = true;
  std::optional<core::Error> refuse_tunnels_;
  std::unique_ptr<TunnelService> service_;
  std::unique_ptr<grpc::Server> server_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<PeerTunnel>> tunnels_;
  std::vector<std::shared_ptr<PeerTunnel>> unclaimed_;
  bool shut_down_ = false;
};

}  // namespace cloudpeer
