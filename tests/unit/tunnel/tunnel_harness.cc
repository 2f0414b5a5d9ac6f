/*
 * Builds the peer's frames of the tunnel protocol, renders the server's frames as one-line
 * strings, and drives a reverse tunnel server over an in-memory tunnel against a test service
 * whose behaviour lives in std::function fields. The Harness constructor creates the in-memory
 * client, the server on top of it and a cancellable serve context. Start runs Serve on its own
 * thread and takes the first tunnel the client opens; Send and Next only work after that, since
 * peer_ is set there. Next buffers frames of other streams per stream id, and UntilClose, Pending
 * and the Sync calls are all built on it. Sync and SyncOrEnd open a stream for an unregistered
 * method and use its reply as a round-trip marker.
 */
#include "tunnel_harness.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <utility>

#include "core/error.h"
#include "rpc/errors.h"

namespace tunnel_test {

// The revision is cast to the enum unchecked, so any int, known to the protocol or not, reaches
// the server as is.
ClientToServer NewStream(std::int64_t id, const std::string& method, int revision, std::uint32_t window,
                         const std::optional<rpc::Metadata>& headers) {
  ClientToServer f;
  f.set_stream_id(id);
  auto* ns = f.mutable_new_stream();
  ns->set_method_name(method);
  ns->set_protocol_revision(static_cast<grpctunnel::v1::ProtocolRevision>(revision));
  ns->set_initial_window_size(window);
  if (headers) {
    auto* md = ns->mutable_request_headers();
    for (const auto& [k, vs] : *headers) {
      // operator[] creates the key's entry before any value is added, so a header key with an
      // empty value list still appears in the frame.
      auto& dst = (*md->mutable_md())[k];
      for (const auto& v : vs) dst.add_val(v);
    }
  }
  return f;
}

// The declared size is set apart from the data, so a test can announce more bytes than it sends
// here and follow with More frames; Message below keeps the two equal.
ClientToServer Envelope(std::int64_t id, std::uint32_t size, const std::string& data) {
  ClientToServer f;
  f.set_stream_id(id);
  f.mutable_request_message()->set_size(size);
  f.mutable_request_message()->set_data(data);
  return f;
}

ClientToServer More(std::int64_t id, const std::string& data) {
  ClientToServer f;
  f.set_stream_id(id);
  f.set_more_request_data(data);
  return f;
}

ClientToServer HalfClose(std::int64_t id) {
  ClientToServer f;
  f.set_stream_id(id);
  f.mutable_half_close();
  return f;
}

ClientToServer Cancel(std::int64_t id) {
  ClientToServer f;
  f.set_stream_id(id);
  f.mutable_cancel();
  return f;
}

ClientToServer WindowUpdate(std::int64_t id, std::uint32_t n) {
  ClientToServer f;
  f.set_stream_id(id);
  f.set_window_update(n);
  return f;
}

// Only stream_id is set, so the frame's oneof stays unset (FRAME_NOT_SET).
ClientToServer EmptyFrame(std::int64_t id) {
  ClientToServer f;
  f.set_stream_id(id);
  return f;
}

std::string Serialized(const google::protobuf::MessageLite& msg) { return msg.SerializeAsString(); }

ClientToServer Message(std::int64_t id, const google::protobuf::MessageLite& msg) {
  const std::string data = Serialized(msg);
  return Envelope(id, static_cast<std::uint32_t>(data.size()), data);
}

StringValue Str(const std::string& s) {
  StringValue v;
  v.set_value(s);
  return v;
}

namespace {

// Copies the entries into a std::map so keys come out sorted whatever the protobuf map's iteration
// order; values keep their order within a key, and a key without values adds nothing. Example:
// b=[2], a=[1,3] gives "{a=1,a=3,b=2}".
std::string DescribeMd(const grpctunnel::v1::Metadata& md) {
  std::map<std::string, std::vector<std::string>> sorted;
  for (const auto& [k, vs] : md.md()) sorted[k].assign(vs.val().begin(), vs.val().end());
  std::string out = "{";
  bool first = true;
  for (const auto& [k, vs] : sorted) {
    for (const auto& v : vs) {
      if (!first) out += ",";
      out += k + "=" + v;
      first = false;
    }
  }
  return out + "}";
}

}  // namespace

// Example outputs: revisions 0 and 1 with window 65536 give "settings [0,1] 65536"; a message
// frame shows its declared size and then the real data length, so "message 10 4" is a first chunk;
// a close without status is "close OK", and " trailers{...}" is added only when trailers are
// present, even if empty.
std::string Describe(const ServerToClient& f) {
  std::ostringstream out;
  switch (f.frame_case()) {
    case ServerToClient::kSettings: {
      out << "settings [";
      for (int i = 0; i < f.settings().supported_protocol_revisions_size(); ++i) {
        out << (i ? "," : "") << f.settings().supported_protocol_revisions(i);
      }
      out << "] " << f.settings().initial_window_size();
      break;
    }
    case ServerToClient::kResponseHeaders:
      out << "headers" << DescribeMd(f.response_headers());
      break;
    case ServerToClient::kResponseMessage:
      out << "message " << f.response_message().size() << " " << f.response_message().data().size();
      break;
    case ServerToClient::kMoreResponseData:
      out << "more " << f.more_response_data().size();
      break;
    case ServerToClient::kWindowUpdate:
      out << "window " << f.window_update();
      break;
    case ServerToClient::kCloseStream: {
      const auto& c = f.close_stream();
      out << "close ";
      if (c.has_status()) {
        out << core::CodeName(static_cast<core::Code>(c.status().code())) << " \"" << c.status().message()
            << "\"";
      } else {
        out << "OK";
      }
      if (c.has_response_trailers()) out << " trailers" << DescribeMd(c.response_trailers());
      break;
    }
    case ServerToClient::FRAME_NOT_SET:
      out << "empty";
      break;
  }
  return out.str();
}

core::Result<StringValue> TestService::Unary(const core::ContextPtr& ctx, const StringValue& req) {
  // With no behaviour set, the unary method answers UNIMPLEMENTED instead of calling an empty
  // std::function.
  if (!unary) return core::Error::Status(core::Code::kUnimplemented, "no unary behaviour");
  return unary(ctx, req);
}

const rpc::ServiceDesc& TestServiceDesc() {
  // The function-local static is built once on first call; C++11 makes that initialisation
  // thread-safe, and every caller gets the same descriptor.
  static const rpc::ServiceDesc desc = [] {
    rpc::ServiceDesc d;
    d.service_name = "test.Echo";
    d.handler_type = &typeid(TestService);
    d.methods.push_back({"Unary", rpc::MakeUnaryHandler(&TestService::Unary, "/test.Echo/Unary")});
    // Each streaming handler captures its method name, so the single TestService::stream function
    // can tell the three streaming methods apart.
    auto streaming = [](const char* name) {
      return [name](void* server, rpc::ServerStream& stream) -> core::Status {
        auto* svc = static_cast<TestService*>(server);
        if (!svc->stream) return core::Error::Status(core::Code::kUnimplemented, "no stream behaviour");
        return svc->stream(name, stream);
      };
    };
    d.streams.push_back({"ServerStream", streaming("ServerStream"), true, false});
    d.streams.push_back({"ClientStream", streaming("ClientStream"), false, true});
    d.streams.push_back({"Bidi", streaming("Bidi"), true, true});
    d.metadata = "test/echo.proto";
    return d;
  }();
  return desc;
}

void SetEchoBehaviour(TestService& svc) {
  svc.unary = [](const core::ContextPtr&, const StringValue& req) -> core::Result<StringValue> {
    if (req.value() == "fail") return core::Error::Status(core::Code::kNotFound, "no such thing");
    if (req.value() == "plain") return core::Error::Plain("plain trouble");
    return req;
  };
  svc.stream = [](const std::string& method, rpc::ServerStream& s) -> core::Status {
    // ServerStream reads a single request and parses it as a count: "3" sends "item 0", "item 1",
    // "item 2"; std::stoi throws on text that is not a number.
    if (method == "ServerStream") {
      StringValue req;
      if (core::Status st = s.RecvMsg(&req); !st.ok()) return st;
      const int n = std::stoi(req.value());
      for (int i = 0; i < n; ++i) {
        if (core::Status st = s.SendMsg(Str("item " + std::to_string(i))); !st.ok()) return st;
      }
      return {};
    }
    std::string joined;
    for (;;) {
      StringValue req;
      core::Status st = s.RecvMsg(&req);
      // EndOfStream ends the read loop normally; any other receive error is returned as the
      // handler's status.
      if (!st.ok()) {
        if (!st.error().Is(rpc::EndOfStream())) return st;
        break;
      }
      if (method == "Bidi") {
        if (core::Status sent = s.SendMsg(req); !sent.ok()) return sent;
      } else {
        joined += req.value();
      }
    }
    // ClientStream sends one reply only after the peer's end: requests "a" and "b" give "ab"; Bidi
    // has already echoed each message as it arrived.
    if (method == "ClientStream") return s.SendMsg(Str(joined));
    return {};
  };
}

Harness::Harness(Options options)
    : options_(std::move(options)),
      service_(std::make_shared<TestService>()),
      client_(std::make_shared<grpctunnel::MemoryTunnelClient>(options_.client)),
      server_(grpctunnel::NewReverseTunnelServer(client_, options_.server)),
      served_(std::make_shared<core::Event>()) {
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  // The outgoing metadata goes into the serve context only when some is given; the cancel function
  // is kept for CancelServe and the destructor.
  serve_ctx_ = options_.outgoing.empty() ? ctx : rpc::AppendToOutgoingContext(ctx, options_.outgoing);
  cancel_serve_ = cancel;
  if (options_.register_test_service) {
    // service_ is shared with the server, so tests may set or change its behaviour after
    // registration, through service().
    server_->RegisterService(TestServiceDesc(), rpc::Implementation::Of(service_));
  }
}

Harness::~Harness() {
  // Cleanup happens only while the serve thread still runs: it ends the peer's side, cancels the
  // serve context, then stops the thread.
  if (serve_thread_.running()) {
    if (peer_) peer_->End();
    cancel_serve_();
    serve_thread_.Stop();
  }
}

void Harness::Start() {
  serve_thread_ = core::Thread([this] {
    // result_ is written before served_ is notified, so WaitServe may read result_ once the event
    // is set.
    result_ = server_->Serve(serve_ctx_);
    served_->Notify();
  });
  // NextTunnel waits up to 30s; if no tunnel opens, the ASSERT returns from Start with peer_ null,
  // and the test should not go on sending.
  peer_ = client_->NextTunnel(30s);
  ASSERT_NE(peer_, nullptr) << "no tunnel opened";
}

std::optional<ServerToClient> Harness::Next(std::int64_t id, core::Clock::duration timeout) {
  // The deadline is fixed once, so frames of other streams arriving in a steady flow cannot
  // stretch the wait beyond timeout.
  const auto until = core::Clock::now() + timeout;
  for (;;) {
    // operator[] creates an empty queue for a new id; std::map keeps the reference valid while
    // other ids are inserted below.
    auto& queue = buffered_[id];
    if (!queue.empty()) {
      ServerToClient f = std::move(queue.front());
      queue.pop_front();
      return f;
    }
    const auto left = until - core::Clock::now();
    if (left <= core::Clock::duration::zero()) return std::nullopt;
    auto got = peer_->Recv(left);
    // Any receive error, such as the tunnel ending, is reported like a timeout: as nullopt.
    if (!got.ok()) return std::nullopt;
    // A frame of any stream, this one included, is queued first and handed out at the top of the
    // loop, which keeps per-stream order.
    buffered_[got->stream_id()].push_back(std::move(*got));
  }
}

std::vector<std::string> Harness::UntilClose(std::int64_t id, bool skip_window_updates) {
  std::vector<std::string> out;
  for (;;) {
    // Each frame gets Next's full default timeout of its own, not a shared one.
    auto f = Next(id);
    if (!f) {
      ADD_FAILURE() << "stream " << id << ": no close_stream within the time";
      // The "<timeout>" marker makes a sequence comparison show where the frames stopped.
      out.push_back("<timeout>");
      return out;
    }
    if (skip_window_updates && f->has_window_update()) continue;
    out.push_back(Describe(*f));
    if (f->has_close_stream()) return out;
  }
}

std::vector<std::string> Harness::Pending(std::int64_t id, core::Clock::duration wait) {
  std::vector<std::string> out;
  const auto until = core::Clock::now() + wait;
  // All calls share one deadline; once it passes, Next gets zero, still returns frames already
  // buffered, but reads no more from the peer, and the loop ends at the first nullopt.
  while (auto f = Next(id, std::max(core::Clock::duration::zero(), until - core::Clock::now()))) {
    out.push_back(Describe(*f));
  }
  return out;
}

void Harness::Sync() {
  // Sync ids start at 2^50 so they never meet the small stream ids the tests pick themselves.
  const std::int64_t id = next_sync_id_++;
  Send(NewStream(id, "sync/unregistered"));
  auto f = Next(id);
  ASSERT_TRUE(f.has_value()) << "the read loop did not get to the sync frame";
  ASSERT_TRUE(f->has_close_stream());
}

bool Harness::SyncOrEnd(core::Clock::duration timeout) {
  const std::int64_t id = next_sync_id_++;
  Send(NewStream(id, "sync/unregistered"));
  const auto until = core::Clock::now() + timeout;
  while (core::Clock::now() < until) {
    // Polls in 2ms slices so Serve returning is noticed between tries; any frame on the sync id
    // counts as success. With a zero timeout the loop never runs and the result is false.
    if (Next(id, 2ms)) return true;
    if (served_->IsSet()) return false;
  }
  return false;
}

grpctunnel::ReverseTunnelServer::ServeResult Harness::WaitServe(core::Clock::duration timeout) {
  // On timeout the failure is recorded and a false result with a plain error is returned; the
  // thread is left running, for the destructor to stop.
  if (!served_->WaitFor(timeout)) {
    ADD_FAILURE() << "Serve did not return";
    return {false, core::Error::Plain("Serve did not return")};
  }
  serve_thread_.Stop();
  return *result_;
}

// The condition is tested before the deadline, so a condition already true succeeds even with a
// zero limit; otherwise it is polled every 2ms.
bool Eventually(const std::function<bool()>& done, core::Clock::duration limit) {
  const auto until = core::Clock::now() + limit;
  while (!done()) {
    if (core::Clock::now() >= until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace tunnel_test
