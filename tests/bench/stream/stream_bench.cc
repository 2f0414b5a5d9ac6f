// The teleoperation stream measured end to end on loopback: the scripted operator drives the server
// executable through the cloud peer's tunnel, and the server drives the simulated arm over DDS.
//   - command round trip: a jog_move in tele_idle (one call of the arm's jog service) from the
//     operator's send to its acknowledgement, beside a direct gRPC bidi ping-pong of the same bytes
//     on loopback TLS in this process, the two alternating in batches;
//   - state pushes at 50 Hz: deviation of the inter-arrival times from 20 ms at the operator, beside
//     that of the time stamps the robot put in (its ticker alone) and the transit from stamp to operator;
//   - the highest sustainable push rate: pushes received per second against nominal for decreasing
//     push intervals, the highest rate with at least 95 % of nominal;
//   - resident memory and CPU of the server with an idle open stream on the example configuration;
//   - the resident-memory slope of the server during a loaded run (5 ms pushes, steady commands).
// Prints one README table row per figure.
//
//   stream_bench [--commands N] [--jitter-s S] [--intervals 20,10,5,2,1] [--rate-window-s S]
//                [--idle-s S] [--load-s S]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel.h"
#include "direct_echo.h"
#include "measure.h"
#include "percentiles.h"
#include "proc_stats.h"
#include "stream_rig.h"
#include "test_certs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using benchsupport::Percentile;

struct Flags {
  int commands = 2000;
  double jitter_s = 10;
  std::vector<int> intervals = {20, 10, 5, 2, 1};
  double rate_window_s = 3;
  double idle_s = 10;
  double load_s = 60;
};

std::chrono::milliseconds Ms(double seconds) {
  return std::chrono::milliseconds(std::lround(seconds * 1000));
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "stream_bench: %s\n", what.c_str());
  std::exit(1);
}

std::unique_ptr<testsupport::StreamRig> Rig(std::uint32_t domain, int push_interval_ms,
                                            armop::OperatorOptions op_options = {}) {
  testsupport::StreamRig::Options options;
  options.domain_id = domain;
  options.push_interval_ms = push_interval_ms;
  options.operator_options = std::move(op_options);
  auto rig = testsupport::StreamRig::Start(std::move(options));
  if (!rig.ok()) Fail(rig.error().message());
  if (!(*rig)->op().OpenStream().ok() || !(*rig)->op().NextPush(10s).ok()) {
    Fail("no stream:\n" + (*rig)->server().Log());
  }
  return std::move(*rig);
}

// A push as the operator's reader thread saw it: when it arrived (monotonic, and wall-clock time to
// set beside the robot's), and the wall-clock time the robot stamped into its header as it built it.
struct Arrival {
  Clock::time_point at;
  double wall_ms = 0;
  double stamped_ms = 0;
};

double WallMs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

struct Arrivals {
  std::mutex mu;
  std::vector<Arrival> pushes;
  void Add(const arm_control::ArmTele& push) {
    const auto now = Clock::now();
    const auto wall = std::chrono::system_clock::now();
    const auto& ts = push.req_header().timestamp();
    const double stamped = static_cast<double>(ts.seconds()) * 1e3 + static_cast<double>(ts.nanos()) / 1e6;
    std::lock_guard lock(mu);
    pushes.push_back({now, WallMs(wall), stamped});
  }
  // Those from now on for `window`.
  std::vector<Arrival> Over(std::chrono::milliseconds window) {
    {
      std::lock_guard lock(mu);
      pushes.clear();
    }
    std::this_thread::sleep_for(window);
    std::lock_guard lock(mu);
    return pushes;
  }
};

// Pushes of a fresh server at `interval_ms`, received over `window`.
std::vector<Arrival> Pushes(std::uint32_t domain, int interval_ms, std::chrono::milliseconds window) {
  auto arrivals = std::make_shared<Arrivals>();
  armop::OperatorOptions op;
  op.keep_pushes = 16;
  op.on_message = [arrivals](const arm_control::ArmTele& m) {
    if (!m.has_ack()) arrivals->Add(m);
  };
  auto rig = Rig(domain, interval_ms, std::move(op));
  std::this_thread::sleep_for(200ms);  // past the stream's set-up
  return arrivals->Over(window);
}

void CommandRoundTrip(testsupport::StreamRig& rig, int n) {
  auto idle = rig.op().Command(arm_control::switch_state, armop::SwitchTo(arm_control::tele_idle));
  if (!idle.ok() || !idle->ack().result()) Fail("no switch to tele_idle");
  const arm_control::ReqMassage jog = armop::JointJog({1, 0, 0, 0, 0, -1});
  auto command = [&] {
    auto reply = rig.op().Command(arm_control::jog_move, jog);
    if (!reply.ok() || !reply->ack().result()) Fail("a jog was not acknowledged");
    return true;
  };

  // The same bytes as a jog command, echoed on a direct stream.
  arm_control::ArmTele msg;
  msg.set_control_type(arm_control::jog_move);
  *msg.mutable_req_massage() = jog;
  msg.mutable_req_header()->set_count(1);
  msg.mutable_req_header()->mutable_token()->set_uuid(std::string(16, 't'));
  const auto& certs = testsupport::Certs();
  auto echo = benchsupport::StartEchoServer(certs.server_cert, certs.server_key);
  if (!echo) Fail("the direct echo did not start");
  auto dial = channel::DialBlocking(core::Context::Background(), "127.0.0.1:" + std::to_string(echo->port),
                                    certs.ca_file, channel::Keepalive{10s, 5s});
  if (!dial.ok()) Fail("direct dial: " + dial.error().message());
  auto stub = grpctunnel::v1::TunnelService::NewStub(*dial);
  std::vector<double> stream_us, direct_us;
  {
    benchsupport::DirectStream direct(*stub, msg.SerializeAsString());
    if (!benchsupport::MeasurePair(n, command, [&] { return direct.RoundTrip(); }, stream_us, direct_us)) {
      Fail("the direct ping-pong failed");
    }
  }
  echo->server->Shutdown();

  const double s50 = Percentile(stream_us, 0.5), s99 = Percentile(stream_us, 0.99);
  const double d50 = Percentile(direct_us, 0.5), d99 = Percentile(direct_us, 0.99);
  std::printf(
      "| `stream_bench` | command round trip: jog_move in tele_idle, operator → tunnel → server → DDS → "
      "simulated arm → ack, beside a direct gRPC bidi ping-pong of the same %zu bytes on loopback TLS (%d "
      "commands) | stream median %.0f µs, p99 %.0f µs; direct median %.0f µs, p99 %.0f µs (%.1f×) |\n",
      msg.ByteSizeLong(), n, s50, s99, d50, d99, s50 / d50);
}

void Jitter(std::uint32_t domain, double seconds) {
  const auto pushes = Pushes(domain, 20, Ms(seconds));
  // At the operator; at the robot, from the time stamps of its pushes (its ticker and the building of
  // a push); and the transit from the robot's stamp to the operator's reader.
  std::vector<double> dev_ms, stamp_dev_ms, transit_ms;
  for (std::size_t i = 0; i < pushes.size(); ++i) {
    transit_ms.push_back(pushes[i].wall_ms - pushes[i].stamped_ms);
    if (i == 0) continue;
    dev_ms.push_back(
        std::abs(std::chrono::duration<double, std::milli>(pushes[i].at - pushes[i - 1].at).count() - 20.0));
    stamp_dev_ms.push_back(std::abs(pushes[i].stamped_ms - pushes[i - 1].stamped_ms - 20.0));
  }
  if (dev_ms.empty()) Fail("no pushes at 50 Hz");
  std::printf(
      "| `stream_bench` | state pushes at 50 Hz (SendStateDataInterval 20): deviation of the inter-arrival "
      "time from 20 ms at the operator (%zu pushes); beside it, that of the robot's own push time stamps, and "
      "the transit from stamp to operator | median %.2f ms, p99 %.2f ms, max %.2f ms; stamps: median %.2f ms, "
      "p99 %.2f ms; transit: median %.2f ms, p99 %.2f ms |\n",
      pushes.size(), Percentile(dev_ms, 0.5), Percentile(dev_ms, 0.99),
      *std::max_element(dev_ms.begin(), dev_ms.end()), Percentile(stamp_dev_ms, 0.5),
      Percentile(stamp_dev_ms, 0.99), Percentile(transit_ms, 0.5), Percentile(transit_ms, 0.99));
}

void HighestRate(std::uint32_t domain, const std::vector<int>& intervals, double window_s) {
  std::ostringstream tried;
  double best = 0;
  int best_interval = 0;
  for (int interval : intervals) {
    const double got = static_cast<double>(Pushes(domain, interval, Ms(window_s)).size()) / window_s;
    const double nominal = 1000.0 / interval;
    tried << (tried.tellp() > 0 ? ", " : "") << interval << " ms " << std::lround(got) << "/s";
    if (got >= 0.95 * nominal && nominal > best) {
      best = nominal;
      best_interval = interval;
    }
  }
  std::printf(
      "| `stream_bench` | highest sustainable push rate (received ≥ 95 %% of nominal; %.1f s per interval) | "
      "%s (%s) |\n",
      window_s,
      best > 0
          ? (std::to_string(std::lround(best)) + "/s at " + std::to_string(best_interval) + " ms").c_str()
          : "none",
      tried.str().c_str());
}

void IdleStream(testsupport::StreamRig& rig, double seconds) {
  const pid_t pid = rig.pid();
  std::this_thread::sleep_for(500ms);  // past the stream's set-up
  const double cpu0 = testsupport::CpuSeconds(pid);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(Ms(seconds));
  const double cpu = testsupport::CpuSeconds(pid) - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf(
      "| `stream_bench` | server with an idle open stream (conf/config.example.yaml: 100 ms pushes, "
      "6 topics, the arm publishing its state every 20 ms; %.0f s) | VmRSS %ld KiB, CPU %.1f %% of one core, "
      "%d threads |\n",
      wall, testsupport::RssKiB(pid), 100.0 * cpu / wall, testsupport::ThreadCount(pid));
}

void LoadedSlope(std::uint32_t domain, double seconds) {
  auto rig = Rig(domain, 5);
  const pid_t pid = rig->pid();
  testsupport::LoadTally tally;
  std::vector<std::pair<double, double>> rss;
  const auto t0 = Clock::now();
  auto next = t0;
  while (Clock::now() - t0 < Ms(seconds)) {
    if (!testsupport::LoadRound(rig->op(), tally)) Fail("the stream ended under load");
    if (Clock::now() >= next) {
      next += 250ms;
      rss.emplace_back(std::chrono::duration<double>(Clock::now() - t0).count(),
                       static_cast<double>(testsupport::RssKiB(pid)));
      rig->op().DropPushes();
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  if (tally.replied != tally.sent) Fail("commands without a reply under load");
  std::printf(
      "| `stream_bench` | server VmRSS slope under load (5 ms pushes, %.0f commands/s: jogs, valve, hook and "
      "rotation publications, state switches, poses; %.0f s) | %.0f KiB/min (%.0f → %.0f KiB) |\n",
      static_cast<double>(tally.sent) / wall, wall, testsupport::SlopePerMinute(rss), rss.front().second,
      rss.back().second);
}

std::vector<int> ParseIntervals(const std::string& text) {
  std::vector<int> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (std::atoi(item.c_str()) > 0) out.push_back(std::atoi(item.c_str()));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Flags f;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--commands")
      f.commands = std::atoi(v);
    else if (a == "--jitter-s")
      f.jitter_s = std::atof(v);
    else if (a == "--intervals")
      f.intervals = ParseIntervals(v);
    else if (a == "--rate-window-s")
      f.rate_window_s = std::atof(v);
    else if (a == "--idle-s")
      f.idle_s = std::atof(v);
    else if (a == "--load-s")
      f.load_s = std::atof(v);
    else
      f.commands = -1;
  }
  if (argc % 2 == 0 || f.commands <= 0 || f.jitter_s <= 0 || f.intervals.empty() || f.rate_window_s <= 0 ||
      f.idle_s <= 0 || f.load_s <= 0) {
    std::fprintf(stderr,
                 "usage: stream_bench [--commands N] [--jitter-s S] [--intervals 20,10,5,2,1] "
                 "[--rate-window-s S] [--idle-s S] [--load-s S]\n");
    return 2;
  }
  // Never Cyclone's default discovery: the loopback configuration and a domain must be given.
  const char* uri = std::getenv("CYCLONEDDS_URI");
  const char* domain_text = std::getenv("ROS_DOMAIN_ID");
  if (uri == nullptr || domain_text == nullptr) {
    std::fprintf(stderr,
                 "stream_bench: set CYCLONEDDS_URI to the loopback configuration and ROS_DOMAIN_ID\n");
    return 2;
  }
  const auto domain = static_cast<std::uint32_t>(std::atoi(domain_text));

  std::printf("| benchmark | what | result on this machine |\n|---|---|---|\n");
  {
    auto rig = Rig(domain, 0);
    IdleStream(*rig, f.idle_s);
    CommandRoundTrip(*rig, f.commands);
  }
  Jitter(domain, f.jitter_s);
  HighestRate(domain, f.intervals, f.rate_window_s);
  LoadedSlope(domain, f.load_s);
  return 0;
}
