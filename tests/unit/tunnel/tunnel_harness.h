#pragma once

// A reverse tunnel server on an in-memory tunnel, driven frame by frame from
// the peer's side, with a small test service "test.Echo".

#include <google/protobuf/wrappers.pb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/event.h"
#include "core/thread.h"
#include "rpc/service.h"
#include "tunnel/memory_transport.h"
#include "tunnel/reverse_tunnel_server.h"

namespace tunnel_test {

using namespace std::chrono_literals;
using grpctunnel::v1::ClientToServer;
using grpctunnel::v1::ServerToClient;
using StringValue = google::protobuf::StringValue;

// Frames of the peer.
ClientToServer NewStream(std::int64_t id, const std::string& method, int revision = 1,
                         std::uint32_t window = 65536,
                         const std::optional<rpc::Metadata>& headers = std::nullopt);
ClientToServer Envelope(std::int64_t id, std::uint32_t size, const std::string& data);
ClientToServer More(std::int64_t id, const std::string& data);
ClientToServer HalfClose(std::int64_t id);
ClientToServer Cancel(std::int64_t id);
ClientToServer WindowUpdate(std::int64_t id, std::uint32_t n);
ClientToServer EmptyFrame(std::int64_t id);
// One message in a single envelope frame.
ClientToServer Message(std::int64_t id, const google::protobuf::MessageLite& msg);
StringValue Str(const std::string& s);
std::string Serialized(const google::protobuf::MessageLite& msg);

// One line per frame of the robot, for comparing sequences:
//   settings [0,1] 65536 | headers{k=v} | message <size> <len> | more <len> |
//   window <n> | close OK trailers{} | close CODE "text" [trailers{...}]
std::string Describe(const ServerToClient& frame);

// The service "test.Echo": Unary (unary), ServerStream (server streams),
// ClientStream (client streams) and Bidi (both). What they do is set per test.
struct TestService {
  std::function<core::Result<StringValue>(const core::ContextPtr&, const StringValue&)> unary;
  std::function<core::Status(const std::string& method, rpc::ServerStream&)> stream;

  core::Result<StringValue> Unary(const core::ContextPtr& ctx, const StringValue& req);
};
const rpc::ServiceDesc& TestServiceDesc();

// Typical behaviours: the unary handler echoes, answering "fail" with
// NOT_FOUND "no such thing" and "plain" with a plain error; ServerStream sends
// as many messages as its request says; ClientStream joins what it reads;
// Bidi echoes every message. All of them read until the end.
void SetEchoBehaviour(TestService& svc);

class Harness {
 public:
  struct Options {
    grpctunnel::ServerOptions server;
    grpctunnel::MemoryTunnelClient::Options client;
    rpc::Metadata outgoing;  // the caller's outgoing metadata for Serve
    bool register_test_service = true;
  };

  Harness() : Harness(Options()) {}
  explicit Harness(Options options);
  ~Harness();

  grpctunnel::ReverseTunnelServer& server() { return *server_; }
  TestService& service() { return *service_; }
  grpctunnel::MemoryTunnel& peer() { return *peer_; }

  // Serves one tunnel on a thread of its own and waits until it is open.
  void Start();
  void Send(const ClientToServer& frame) { peer_->Send(frame); }
  // The next frame of stream `id`; frames of other streams are kept for later.
  std::optional<ServerToClient> Next(std::int64_t id, core::Clock::duration timeout = 30s);
  // The frames of `id` up to its close_stream (included).
  std::vector<std::string> UntilClose(std::int64_t id, bool skip_window_updates = false);
  // Frames of `id` that arrive within `wait`.
  std::vector<std::string> Pending(std::int64_t id, core::Clock::duration wait = 20ms);
  // Returns once the read loop has handled every frame sent before, and the
  // frames queued until then have been written.
  void Sync();
  // As Sync, but also returns (false) when the tunnel ends first; false after
  // `timeout` as well, when neither happens.
  bool SyncOrEnd(core::Clock::duration timeout);

  // Whether Serve has returned: the tunnel is over.
  bool Served() const { return served_->IsSet(); }
  // Waits for Serve to return (after the tunnel ended) and gives its result.
  grpctunnel::ReverseTunnelServer::ServeResult WaitServe(core::Clock::duration timeout = 30s);
  void CancelServe() { cancel_serve_(); }

 private:
  Options options_;
  std::shared_ptr<TestService> service_;
  std::shared_ptr<grpctunnel::MemoryTunnelClient> client_;
  std::unique_ptr<grpctunnel::ReverseTunnelServer> server_;
  std::shared_ptr<grpctunnel::MemoryTunnel> peer_;
  core::ContextPtr serve_ctx_;
  core::CancelFunc cancel_serve_;
  std::optional<grpctunnel::ReverseTunnelServer::ServeResult> result_;
  std::shared_ptr<core::Event> served_;
  core::Thread serve_thread_;
  std::map<std::int64_t, std::deque<ServerToClient>> buffered_;
  std::int64_t next_sync_id_ = std::int64_t{1} << 50;
};

// Waits until `done` holds, for a generous while; whether it held.
bool Eventually(const std::function<bool()>& done, core::Clock::duration limit = 30s);

}  // namespace tunnel_test
