// Bidi ping-pong latency and bulk throughput through the reverse tunnel beside
// a direct gRPC bidi stream, both between the same two processes over loopback
// TLS, in one run. This process is the cloud (the tunnel peer and the direct
// stream's caller); one child is the robot, which serves the echo over the
// tunnel, and another serves the same echo on a plain TLS server. Apart, as a
// robot runs no gRPC server: in one process the server's threads would also
// poll the tunnel's connection and wake its reader.
//
// Prints, for each, the median and 90th percentile of a round trip in
// microseconds and the throughput in MB/s, and the ratios tunnel / direct.
// The two are measured alternately (ping-pong in batches of 25 round trips,
// bulk in 8 rounds), so that a change of the machine's load weighs on both.
//
//   tunnel_bench [--iterations N] [--bulk-mb M]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel.h"
#include "core/thread.h"
#include "direct_echo.h"
#include "grpctunnel/v1/tunnel.grpc.pb.h"
#include "measure.h"
#include "peer.h"
#include "percentiles.h"
#include "rpc/metadata.h"
#include "test_certs.h"
#include "tunnel/grpc_transport.h"
#include "tunnel/reverse_tunnel_server.h"
#include "tunnel_harness.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace v1 = grpctunnel::v1;

const channel::Keepalive kKeepalive{10s, 5s};

// The direct stream's server: serves DirectEcho on a port of its own, which it
// writes to `port_file`; runs until killed.
int RunDirect(const std::string& port_file, const std::string& certs_dir) {
  auto direct = benchsupport::StartEchoServer(testsupport::ReadFile(certs_dir + "/server.pem"),
                                              testsupport::ReadFile(certs_dir + "/server.key"));
  if (!direct) return 1;
  { std::ofstream(port_file + ".tmp") << direct->port << "\n"; }
  std::rename((port_file + ".tmp").c_str(), port_file.c_str());
  pause();
  return 0;
}

// The robot: serves test.Echo over a tunnel to `peer_target`; runs until killed.
int RunRobot(const std::string& peer_target, const std::string& certs_dir) {
  // The parent's certificates: the peer's server certificate is signed by its CA.
  auto dial =
      channel::DialBlocking(core::Context::Background(), peer_target, certs_dir + "/ca.pem", kKeepalive);
  if (!dial.ok()) {
    std::fprintf(stderr, "robot: %s\n", dial.error().message().c_str());
    return 1;
  }

  auto service = std::make_shared<tunnel_test::TestService>();
  tunnel_test::SetEchoBehaviour(*service);
  auto tunnels = grpctunnel::NewReverseTunnelServer(grpctunnel::NewGrpcTunnelClient(*dial));
  tunnels->RegisterService(tunnel_test::TestServiceDesc(), rpc::Implementation::Of(service));
  auto ctx =
      rpc::AppendToOutgoingContext(core::Context::Background(), {{"services", {R"({"test.Echo":"1"})"}}});
  auto result = tunnels->Serve(ctx);
  std::fprintf(stderr, "robot: tunnel ended: %s\n", core::LogText(result.status).c_str());
  return 0;
}

struct Stats {
  double p50_us = 0, p90_us = 0, mb_per_s = 0;
};

Stats Latencies(const std::vector<double>& us) {
  Stats s;
  s.p50_us = benchsupport::Percentile(us, 0.50);
  s.p90_us = benchsupport::Percentile(us, 0.90);
  return s;
}

// The echo of test.Echo/Bidi is a StringValue; the payload is its value.
std::string Wrap(const std::string& payload) { return tunnel_test::Serialized(tunnel_test::Str(payload)); }

// Round trips of 64 bytes on one tunnelled call and on one direct stream, alternating in batches.
bool PingPong(cloudpeer::PeerTunnel& tunnel, v1::TunnelService::Stub& stub, int n, Stats& t, Stats& d) {
  auto call = tunnel.NewCall("/test.Echo/Bidi");
  if (!call.ok()) return false;
  const std::string msg = Wrap(std::string(64, 'p'));
  benchsupport::DirectStream direct(stub, msg);
  std::vector<double> t_us, d_us;
  const bool ok = benchsupport::MeasurePair(
      n, [&] { return (*call)->Send(msg).ok() && (*call)->Recv(10s).ok(); },
      [&] { return direct.RoundTrip(); }, t_us, d_us);
  (void)(*call)->HalfClose();
  t = Latencies(t_us);
  d = Latencies(d_us);
  return ok;
}

// `messages` of `size` bytes each way on one tunnelled call, written beside the reading; the seconds
// it took, negative on failure.
double TunnelBulk(cloudpeer::PeerTunnel& tunnel, int messages, std::size_t size) {
  auto call = tunnel.NewCall("/test.Echo/Bidi");
  if (!call.ok()) return -1;
  const std::string msg = Wrap(std::string(size, 'b'));
  bool wrote = true;
  const auto t0 = Clock::now();
  core::Thread writer([&] {
    for (int i = 0; i < messages && wrote; ++i) wrote = (*call)->Send(msg).ok();
    (void)(*call)->HalfClose();
  });
  bool read = true;
  for (int i = 0; i < messages && read; ++i) read = (*call)->Recv(30s).ok();
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  writer.Stop();
  return wrote && read ? secs : -1;
}

// The same on one direct stream.
double DirectBulk(v1::TunnelService::Stub& stub, int messages, std::size_t size) {
  grpc::ClientContext cc;
  auto stream = stub.OpenTunnel(&cc);
  v1::ClientToServer out;
  out.set_more_request_data(Wrap(std::string(size, 'b')));
  bool wrote = true;
  const auto t0 = Clock::now();
  core::Thread writer([&] {
    for (int i = 0; i < messages && wrote; ++i) wrote = stream->Write(out);
    stream->WritesDone();
  });
  v1::ServerToClient in;
  bool read = true;
  for (int i = 0; i < messages && read; ++i) read = stream->Read(&in);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  writer.Stop();
  (void)stream->Finish();
  return wrote && read ? secs : -1;
}

// Bulk throughput of each in MB/s, both ways counted, alternating in `rounds` rounds.
bool Bulk(cloudpeer::PeerTunnel& tunnel, v1::TunnelService::Stub& stub, int messages, int rounds,
          double& t_mb_s, double& d_mb_s) {
  const std::size_t size = 64 * 1024;
  const int per_round = std::max(1, messages / rounds);
  double t_secs = 0, d_secs = 0;
  for (int r = 0; r < rounds; ++r) {
    const double t = TunnelBulk(tunnel, per_round, size);
    const double d = DirectBulk(stub, per_round, size);
    if (t < 0 || d < 0) return false;
    t_secs += t;
    d_secs += d;
  }
  const double bytes = 2.0 * rounds * per_round * static_cast<double>(Wrap(std::string(size, 'b')).size());
  t_mb_s = bytes / t_secs / 1e6;
  d_mb_s = bytes / d_secs / 1e6;
  return true;
}

// Starts this program with `args` after its own path; 0 when it cannot.
pid_t SpawnSelf(const std::string& self, std::vector<std::string> args) {
  args.insert(args.begin(), self);
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, cargv.data(), environ) != 0) return 0;
  return child;
}

std::string SelfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 2000;
  int bulk_mb = 64;
  std::string robot_peer, port_file, certs_dir;
  bool direct_server = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--iterations")
      iterations = std::atoi(argv[i + 1]);
    else if (a == "--bulk-mb")
      bulk_mb = std::atoi(argv[i + 1]);
    else if (a == "--direct")
      direct_server = std::string(argv[i + 1]) == "1";
    else if (a == "--robot")
      robot_peer = argv[i + 1];
    else if (a == "--port-file")
      port_file = argv[i + 1];
    else if (a == "--certs")
      certs_dir = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: tunnel_bench [--iterations N] [--bulk-mb M]\n");
      return 2;
    }
  }
  if (direct_server) return RunDirect(port_file, certs_dir);
  if (!robot_peer.empty()) return RunRobot(robot_peer, certs_dir);
  if (iterations <= 0 || bulk_mb <= 0) return 2;

  const auto& certs = testsupport::Certs();
  cloudpeer::PeerOptions popts;
  popts.server_cert = certs.server_cert;
  popts.server_key = certs.server_key;
  auto peer = cloudpeer::CloudPeer::Start(popts);
  if (!peer.ok()) {
    std::fprintf(stderr, "%s\n", peer.error().message().c_str());
    return 1;
  }
  port_file = certs.dir + "/robot.port";
  const std::string self = SelfPath();
  const pid_t robot = SpawnSelf(self, {"--robot", (*peer)->target(), "--certs", certs.dir});
  const pid_t direct = SpawnSelf(self, {"--direct", "1", "--port-file", port_file, "--certs", certs.dir});

  int rc = 1;
  auto tunnel = robot != 0 ? (*peer)->WaitForTunnel("test.Echo", 30s) : nullptr;
  std::string port;
  for (int i = 0; i < 300 && port.empty() && direct != 0; ++i) {
    std::ifstream(port_file) >> port;
    if (port.empty()) std::this_thread::sleep_for(100ms);
  }
  if (tunnel && !port.empty()) {
    auto dial =
        channel::DialBlocking(core::Context::Background(), "127.0.0.1:" + port, certs.ca_file, kKeepalive);
    if (dial.ok()) {
      auto stub = v1::TunnelService::NewStub(*dial);
      (void)tunnel->WaitSettings(5s);
      Stats tl, dl;
      double tb = 0, db = 0;
      if (PingPong(*tunnel, *stub, iterations, tl, dl) && Bulk(*tunnel, *stub, bulk_mb * 16, 8, tb, db)) {
        std::printf("ping-pong (64 B, %d round trips)   median us   p90 us\n", iterations);
        std::printf("  tunnel                           %9.1f %8.1f\n", tl.p50_us, tl.p90_us);
        std::printf("  direct                           %9.1f %8.1f\n", dl.p50_us, dl.p90_us);
        std::printf("  tunnel / direct                  %9.2f %8.2f\n", tl.p50_us / dl.p50_us,
                    tl.p90_us / dl.p90_us);
        std::printf("bulk (64 KiB messages, %d MB each way)   MB/s\n", bulk_mb);
        std::printf("  tunnel                           %9.1f\n", tb);
        std::printf("  direct                           %9.1f\n", db);
        std::printf("  tunnel / direct                  %9.2f\n", tb / db);
        rc = 0;
      } else {
        std::fprintf(stderr, "a round trip failed\n");
      }
    } else {
      std::fprintf(stderr, "direct dial: %s\n", dial.error().message().c_str());
    }
  } else {
    std::fprintf(stderr, "the robot did not come up\n");
  }
  for (const pid_t child : {robot, direct}) {
    if (child == 0) continue;
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
  }
  (*peer)->Shutdown();
  return rc;
}
