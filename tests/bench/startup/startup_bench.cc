// Start-up time of the server executable, which registers every schema file and every ROS binding
// before anything else. Over N runs, each a fresh process against a fresh cloud peer on loopback
// TLS, it measures from the fork to:
//   - the end of a configuration check (registration and configuration load alone, then exit);
//   - the first dial: the peer accepting the first tunnel call;
//   - both tunnels accepted;
//   - both tunnels answering: GetVersion answered on each.
// Prints p50, p99 and max in milliseconds, one row of the README's benchmark table per measure.
//
//   startup_bench [--runs N]
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "google/protobuf/empty.pb.h"
#include "peer.h"
#include "percentiles.h"
#include "server_process.h"
#include "test_certs.h"
#include "utils/service_version.pb.h"

namespace {

using namespace std::chrono_literals;
using Clock = core::Clock;

using testsupport::kSessionService;
using testsupport::kStreamService;

struct Sample {
  double config_check_ms = 0;
  double first_dial_ms = 0;
  double both_tunnels_ms = 0;
  double both_answering_ms = 0;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

testsupport::ServerSpec Spec(const std::string& target) {
  testsupport::ServerSpec spec;
  spec.peer_target = target;
  return spec;
}

// Fork to exit of a configuration check; negative when it does not end well in time.
double ConfigCheck() {
  testsupport::ServerSpec spec = Spec("127.0.0.1:1");
  spec.env.insert({"ARMCTL_CONFIG_CHECK", "1"});
  const auto t0 = Clock::now();
  testsupport::ServerProcess server(spec);
  while (server.Running()) {
    if (Clock::now() - t0 > 30s) return -1;
    std::this_thread::sleep_for(200us);
  }
  const double ms = Ms(Clock::now() - t0);
  if (server.ExitStatus() != 0) {
    std::fprintf(stderr, "the configuration check failed (status %d):\n%s\n",
                 server.ExitStatus().value_or(-1), server.Log().c_str());
    return -1;
  }
  return ms;
}

bool Answers(cloudpeer::PeerTunnel& tunnel, const std::string& service) {
  auto v = tunnel.UnaryMsg<utils::ServiceVersion>("/" + service + "/GetVersion", google::protobuf::Empty());
  return v.ok() && !v->version().empty();
}

// One online start; false when the server does not come up in time.
bool Online(Sample& s) {
  cloudpeer::PeerOptions opts;
  opts.server_cert = testsupport::Certs().server_cert;
  opts.server_key = testsupport::Certs().server_key;
  auto peer = cloudpeer::CloudPeer::Start(opts);
  if (!peer.ok()) {
    std::fprintf(stderr, "cloud peer: %s\n", peer.error().message().c_str());
    return false;
  }
  const testsupport::ServerSpec spec = Spec((*peer)->target());
  const auto t0 = Clock::now();
  testsupport::ServerProcess server(spec);
  auto session = (*peer)->WaitForTunnel(kSessionService, 30s);
  auto stream = (*peer)->WaitForTunnel(kStreamService, 30s);
  if (!session || !stream || !Answers(*session, kSessionService) || !Answers(*stream, kStreamService)) {
    std::fprintf(stderr, "the server did not come online:\n%s\n", server.Log().c_str());
    return false;
  }
  s.both_answering_ms = Ms(Clock::now() - t0);
  const auto first = std::min(session->accepted_at(), stream->accepted_at());
  const auto last = std::max(session->accepted_at(), stream->accepted_at());
  s.first_dial_ms = Ms(first - t0);
  s.both_tunnels_ms = Ms(last - t0);
  return true;
}

struct Summary {
  double p50 = 0, p99 = 0, max = 0;
};

Summary Summarise(const std::vector<double>& ms) {
  Summary s;
  s.p50 = benchsupport::Percentile(ms, 0.50);
  s.p99 = benchsupport::Percentile(ms, 0.99);
  s.max = benchsupport::Percentile(ms, 1.0);
  return s;
}

void Row(const char* what, const std::vector<Sample>& samples, double Sample::*field) {
  std::vector<double> ms;
  for (const Sample& s : samples) ms.push_back(s.*field);
  const Summary sum = Summarise(std::move(ms));
  std::printf("| `startup_bench` | %s | p50 %.0f ms, p99 %.0f ms, max %.0f ms |\n", what, sum.p50, sum.p99,
              sum.max);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 50;
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: startup_bench [--runs N]\n");
      return 2;
    }
  }
  if (runs <= 0) return 2;
  (void)testsupport::Certs();  // made once, before any timing

  std::vector<Sample> samples(static_cast<std::size_t>(runs));
  // One unmeasured start of each kind warms the page cache.
  Sample warm;
  if (ConfigCheck() < 0 || !Online(warm)) return 1;
  for (Sample& s : samples) {
    s.config_check_ms = ConfigCheck();
    if (s.config_check_ms < 0) return 1;
    if (!Online(s)) return 1;
  }

  std::printf("start-up of arm_control_server from the fork, %d runs (rows for the README table)\n", runs);
  std::printf("| benchmark | what | result on this machine |\n|---|---|---|\n");
  Row("start-up to the end of a configuration check (every schema registered, configuration loaded)", samples,
      &Sample::config_check_ms);
  Row("start-up to the first dial (the peer accepts the first tunnel)", samples, &Sample::first_dial_ms);
  Row("start-up to both tunnels accepted", samples, &Sample::both_tunnels_ms);
  Row("start-up to both tunnels answering GetVersion", samples, &Sample::both_answering_ms);
  return 0;
}
