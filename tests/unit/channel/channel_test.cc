#include "channel/channel.h"

#include <gmock/gmock.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "cloud/session_manage.grpc.pb.h"
#include "log_capture.h"
#include "test_certs.h"

namespace {

using namespace std::chrono_literals;
using core::Context;
using teleop_test::Logs;
using testsupport::Certs;

const channel::Keepalive kKeepalive{10s, 5s};

// Answers ListSession with the caller's address, so a test can tell connections apart.
class PeerEcho final : public session_manage::SessionManageService::Service {
  grpc::Status ListSession(grpc::ServerContext* ctx, const session_manage::ListSessionReq*,
                           session_manage::ListSessionResp* resp) override {
    resp->add_sessions()->set_clientid(ctx->peer());
    return grpc::Status::OK;
  }
};

// Counts the calls of methods that no service here has, and refuses them.
class OtherCalls final : public grpc::CallbackGenericService {
 public:
  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override {
    ++calls;
    return grpc::CallbackGenericService::CreateReactor(ctx);
  }
  std::atomic<int> calls{0};
};

class TlsServer {
 public:
  TlsServer() {
    grpc::SslServerCredentialsOptions opts;
    opts.pem_key_cert_pairs.push_back({Certs().server_key, Certs().server_cert});
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(opts), &port_);
    builder.RegisterService(&service_);
    builder.RegisterCallbackGenericService(&other_);
    server_ = builder.BuildAndStart();
  }
  ~TlsServer() { server_->Shutdown(std::chrono::system_clock::now()); }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
  int other_calls() const { return other_.calls.load(); }

 private:
  PeerEcho service_;
  OtherCalls other_;
  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
};

std::string WriteTemp(const std::string& name, const std::string& contents) {
  const std::string path = Certs().dir + "/" + name;
  std::ofstream(path) << contents;
  return path;
}

TEST(TlsCredentials, RefusesBundlesWithoutCertificates) {
  struct Case {
    std::string path;
    std::string error_part;
  };
  const Case cases[] = {
      {Certs().dir + "/absent.pem", "no such file or directory"},
      {Certs().dir, "is a directory"},
      {WriteTemp("empty.pem", ""), "failed to append certificates"},
      {WriteTemp("garbage.pem", "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n"),
       "failed to append certificates"},
      {Certs().server_key_file, "failed to append certificates"},  // a key is no certificate
  };
  for (const auto& c : cases) {
    auto creds = channel::TlsCredentialsFromCaFile(c.path);
    ASSERT_FALSE(creds.ok()) << c.path;
    EXPECT_THAT(creds.error().message(), testing::HasSubstr(c.error_part)) << c.path;
  }
  EXPECT_TRUE(channel::TlsCredentialsFromCaFile(Certs().ca_file).ok());
}

TEST(Dial, ConnectsOverTlsToATrustedServer) {
  TlsServer server;
  auto ch = channel::DialBlocking(Context::Background(), server.target(), Certs().ca_file, kKeepalive);
  ASSERT_TRUE(ch.ok()) << ch.error().message();
  EXPECT_EQ((*ch)->GetState(false), GRPC_CHANNEL_READY);
}

TEST(Dial, UntrustedServerOrNoServerWaitsUntilTheContextEnds) {
  TlsServer server;
  {
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 300ms);
    auto ch = channel::DialBlocking(ctx, server.target(), Certs().other_ca_file, kKeepalive);
    ASSERT_FALSE(ch.ok());
    EXPECT_TRUE(ch.error().Is(core::DeadlineExceeded()));
  }
  {
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    std::thread canceller([c = cancel] {
      std::this_thread::sleep_for(100ms);
      c();
    });
    auto ch = channel::DialBlocking(ctx, "127.0.0.1:1", Certs().ca_file, kKeepalive);
    canceller.join();
    ASSERT_FALSE(ch.ok());
    EXPECT_TRUE(ch.error().Is(core::Canceled()));
  }
}

// A dial that does not connect writes warnings naming the connection, the endpoint, the time waited
// and why gRPC failed to connect, as far as it tells. How soon the channel gets to TRANSIENT_FAILURE,
// where gRPC tells why, depends on the machine: the dial warns often, and the test waits for the
// record that tells.
TEST(Dial, WarnsWhileNotConnected) {
  TlsServer server;
  struct Case {
    std::string name;
    std::string target;
    std::string ca_file;
    std::string failure;  // part of the record that tells why
  };
  const Case cases[] = {
      {"refused", "127.0.0.1:1", Certs().ca_file, "Connection refused"},
      {"untrusted", server.target(), Certs().other_ca_file, "certificate verify failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logs::Clear();
    channel::DialWarnings warnings("session tunnel", {.first = 100ms, .every = 100ms});
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    std::thread dial(
        [&, ctx = ctx] { (void)channel::DialBlocking(ctx, c.target, c.ca_file, kKeepalive, &warnings); });
    const bool told = Logs::WaitForContaining(c.failure, 60s);
    cancel();
    dial.join();
    ASSERT_TRUE(told) << testing::PrintToString(Logs::LevelLines());
    const std::string prefix = "session tunnel not connected to " + c.target + " after [0-9]+s ";
    for (const teleop_test::LogLine& line : Logs::Lines()) {
      EXPECT_EQ(line.level, "WARN") << line.message;
      // Only in TRANSIENT_FAILURE does gRPC tell why.
      EXPECT_THAT(line.message, testing::MatchesRegex(prefix + "(\\((IDLE|CONNECTING)\\)|"
                                                               "\\(TRANSIENT_FAILURE\\)(: .*)?)"));
      if (line.message.find(c.failure) == std::string::npos) continue;
      EXPECT_THAT(line.message, testing::MatchesRegex(prefix + "\\(TRANSIENT_FAILURE\\): .*"));
    }
  }
}

// An empty endpoint cannot even be resolved: the warning says that none is configured and, when the
// connection knows it, where it would be.
TEST(Dial, AnEmptyEndpointIsWarnedOfAsNoneConfigured) {
  struct Case {
    std::string name;
    std::string origin;
    std::string ending;
  };
  const Case cases[] = {
      {"where known", "Tunnel.Addr.Url of the environment file /etc/envs.yaml",
       "s: no endpoint is configured (Tunnel.Addr.Url of the environment file /etc/envs.yaml is empty)"},
      {"where unknown", "", "s: no endpoint is configured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logs::Clear();
    channel::DialWarnings warnings("stream tunnel", {.first = 100ms, .every = 1h});
    warnings.SetOrigin(c.origin);
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    std::thread dial(
        [&, ctx = ctx] { (void)channel::DialBlocking(ctx, "", Certs().ca_file, kKeepalive, &warnings); });
    const bool warned = Logs::WaitForContaining("stream tunnel not connected");
    cancel();
    dial.join();
    ASSERT_TRUE(warned);
    const std::vector<teleop_test::LogLine> lines = Logs::Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, "WARN");
    EXPECT_THAT(lines[0].message, testing::StartsWith("stream tunnel not connected after "));
    EXPECT_THAT(lines[0].message, testing::EndsWith(c.ending));
  }
}

// The call that asks gRPC for the last failure never reaches the peer, even when the channel has
// become ready in the meantime.
TEST(Dial, AskingForTheLastFailureSendsNothing) {
  TlsServer server;
  auto ch = channel::DialBlocking(Context::Background(), server.target(), Certs().ca_file, kKeepalive);
  ASSERT_TRUE(ch.ok());
  EXPECT_EQ(channel::LastFailure(**ch, GRPC_CHANNEL_TRANSIENT_FAILURE), "");
  EXPECT_EQ(channel::LastFailure(**ch, GRPC_CHANNEL_READY), "");
  // A call of a method the server lacks does arrive, and is counted.
  auto stub = session_manage::ArmControlSessionServerService::NewStub(*ch);
  grpc::ClientContext ctx;
  utils::ServiceVersion version;
  EXPECT_EQ(stub->GetVersion(&ctx, google::protobuf::Empty(), &version).error_code(),
            grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(server.other_calls(), 1);
}

// The first warning waits for `first` into a dial; two warnings are `every` apart, also across dials.
TEST(DialWarnings, FirstAfterADelayThenAtABoundedRate) {
  using Clock = core::Clock;
  const Clock::time_point t0{};
  channel::DialWarnings warnings("stream tunnel", {.first = 5s, .every = 30s});
  EXPECT_FALSE(warnings.Due(t0, t0));
  EXPECT_FALSE(warnings.Due(t0, t0 + 4999ms));
  EXPECT_TRUE(warnings.Due(t0, t0 + 5s));
  EXPECT_FALSE(warnings.Due(t0, t0 + 5100ms));
  EXPECT_FALSE(warnings.Due(t0, t0 + 34s));
  EXPECT_TRUE(warnings.Due(t0, t0 + 35s));
  // A new dial 10 s later: its own first delay has passed, but not 30 s since the last warning.
  const Clock::time_point t1 = t0 + 40s;
  EXPECT_FALSE(warnings.Due(t1, t1 + 5s));
  EXPECT_FALSE(warnings.Due(t1, t1 + 24s));
  EXPECT_TRUE(warnings.Due(t1, t1 + 25s));
}

TEST(Dial, EveryChannelHasItsOwnConnection) {
  TlsServer server;
  auto peer_of = [&](const std::shared_ptr<grpc::Channel>& ch) {
    auto stub = session_manage::SessionManageService::NewStub(ch);
    grpc::ClientContext ctx;
    session_manage::ListSessionReq req;
    session_manage::ListSessionResp resp;
    EXPECT_TRUE(stub->ListSession(&ctx, req, &resp).ok());
    return resp.sessions_size() == 1 ? resp.sessions(0).clientid() : std::string();
  };
  auto a = channel::DialBlocking(Context::Background(), server.target(), Certs().ca_file, kKeepalive);
  auto b = channel::DialBlocking(Context::Background(), server.target(), Certs().ca_file, kKeepalive);
  ASSERT_TRUE(a.ok() && b.ok());
  const std::string peer_a = peer_of(*a);
  EXPECT_THAT(peer_a, testing::StartsWith("ipv4:127.0.0.1:"));
  EXPECT_NE(peer_a, peer_of(*b));
  EXPECT_EQ(peer_a, peer_of(*a));
}

}  // namespace
