// The server under a fast, loaded teleoperation stream for a bounded time: every command answered,
// and once the stream has ended the threads and descriptors it used are gone and the next stream is
// served. The resident-memory slope is printed, not judged (stream_bench reports it as a figure).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dds_env.h"
#include "proc_stats.h"
#include "stream_rig.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::OpenFdCount;
using testsupport::ThreadCount;

std::chrono::seconds SoakTime() {
  const char* text = std::getenv("ARMCTL_SOAK_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 20);
}

// A reading that has stayed the same for half a second: the server's calls of the set-up (tunnel
// dials, the session start) leave threads that end a little later.
int Settled(const std::function<int()>& read) {
  int last = read(), same = 0;
  for (int i = 0; i < 200 && same < 10; ++i) {
    std::this_thread::sleep_for(50ms);
    const int now = read();
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& i : items) text += (text.empty() ? "" : ", ") + i;
  return text;
}

TEST(Soak, AFastLoadedStreamIsFullyAnsweredAndLeavesNoThreadsOrDescriptors) {
  const std::uint32_t domain = dds_env::RequireLoopbackDomain();
  ASSERT_FALSE(HasFatalFailure());
  std::atomic<std::int64_t> arm_jogs{0};
  testsupport::StreamRig::Options options;
  options.domain_id = domain;
  options.push_interval_ms = 5;
  options.on_observation = [&](const sim_arm::Observation& o) {
    if (o.kind == "call" &&
        (o.name == sim_arm::names::kJogMove || o.name == sim_arm::names::kJogPositionMove)) {
      ++arm_jogs;
    }
  };
  auto started = testsupport::StreamRig::Start(std::move(options));
  ASSERT_TRUE(started.ok()) << started.error().message();
  testsupport::StreamRig& rig = **started;
  const pid_t pid = rig.pid();
  auto threads = [pid] { return ThreadCount(pid); };
  auto fds = [pid] { return OpenFdCount(pid); };

  // A first short stream: the process-wide pieces made on first use (the session-management client's
  // connection, the deadline timer's thread) belong to the baseline, not to a stream.
  {
    ASSERT_TRUE(rig.op().OpenStream().ok());
    ASSERT_TRUE(rig.op().NextPush(10s).ok()) << rig.server().Log();
    testsupport::LoadTally warm_up;
    ASSERT_TRUE(testsupport::LoadRound(rig.op(), warm_up)) << rig.server().Log();
    ASSERT_TRUE(rig.op().CloseStream(20s).has_value());
    ASSERT_TRUE(rig.op().WaitOnline().ok());  // the stream tunnel redialled
    arm_jogs = 0;
  }
  const int threads_before = Settled(threads);
  const int fds_before = Settled(fds);
  const std::vector<std::string> thread_names_before = testsupport::ThreadNames(pid);
  const std::vector<std::string> fd_targets_before = testsupport::FdTargets(pid);

  ASSERT_TRUE(rig.op().OpenStream().ok());
  ASSERT_TRUE(rig.op().NextPush(10s).ok()) << rig.server().Log();
  int threads_peak = ThreadCount(pid);

  testsupport::LoadTally tally;
  std::vector<std::pair<double, double>> rss;  // seconds, KiB
  std::vector<std::int64_t> sent;              // commands sent by each sample
  std::int64_t pushes = 0;
  const auto t0 = Clock::now();
  auto next_sample = t0;
  bool open = true;
  while (open && Clock::now() - t0 < SoakTime()) {
    open = testsupport::LoadRound(rig.op(), tally);
    if (Clock::now() >= next_sample) {
      next_sample += 1s;
      rss.emplace_back(std::chrono::duration<double>(Clock::now() - t0).count(),
                       static_cast<double>(testsupport::RssKiB(pid)));
      sent.push_back(tally.sent);
      threads_peak = std::max(threads_peak, ThreadCount(pid));
      rig.op().DropPushes();
    }
  }
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  pushes = rig.op().pushes_received();
  ASSERT_TRUE(open) << "the stream ended under load\n" << rig.server().Log();

  std::printf("soak: %.1f s, %lld commands (%.0f/s), %lld pushes (%.0f/s of 200/s nominal)\n", secs,
              static_cast<long long>(tally.sent), static_cast<double>(tally.sent) / secs,
              static_cast<long long>(pushes), static_cast<double>(pushes) / secs);
  if (sent.size() >= 3) {
    std::printf("soak: %lld commands in the first second, %lld in the last whole one\n",
                static_cast<long long>(sent[1] - sent[0]),
                static_cast<long long>(sent[sent.size() - 1] - sent[sent.size() - 2]));
  }
  std::printf("soak: threads %d before, %d at most during; descriptors %d before\n", threads_before,
              threads_peak, fds_before);
  std::printf("soak: VmRSS %.0f KiB at the start, %.0f KiB at the end, slope %.0f KiB/min\n",
              rss.empty() ? 0.0 : rss.front().second, rss.empty() ? 0.0 : rss.back().second,
              testsupport::SlopePerMinute(rss));

  EXPECT_GT(tally.sent, 0);
  EXPECT_EQ(tally.replied, tally.sent);
  EXPECT_EQ(tally.refused, 0);
  for (const std::string& p : tally.problems) ADD_FAILURE() << p;
  // Each acknowledged jog is one call the arm answered.
  EXPECT_EQ(testsupport::WaitForValue([&] { return static_cast<int>(arm_jogs.load()); },
                                      static_cast<int>(tally.jogs_ok), 5000ms),
            tally.jogs_ok);

  auto ended = rig.op().CloseStream(20s);
  ASSERT_TRUE(ended.has_value()) << "the stream did not end after the half-close";

  // The stream's handler, its nine workers, its subscriptions and the redialled tunnel's calls all
  // wind down by themselves after the end.
  EXPECT_EQ(testsupport::WaitForValue(threads, threads_before, 20000ms), threads_before)
      << "threads before: " << Join(thread_names_before)
      << "\nthreads now: " << Join(testsupport::ThreadNames(pid));
  EXPECT_EQ(testsupport::WaitForValue(fds, fds_before, 20000ms), fds_before)
      << "descriptors before: " << Join(fd_targets_before)
      << "\ndescriptors now: " << Join(testsupport::FdTargets(pid));

  // The next stream is admitted and served.
  ASSERT_TRUE(rig.op().OpenStream().ok());
  EXPECT_TRUE(rig.op().NextPush(10s).ok());
  auto idle = rig.op().Command(arm_control::switch_state, armop::SwitchTo(arm_control::tele_idle));
  ASSERT_TRUE(idle.ok()) << idle.error().message();
  EXPECT_TRUE(idle->ack().result()) << idle->ack().errormsg();
  auto jog = rig.op().Command(arm_control::jog_move, armop::JointJog({1, 1, 1, 1, 1, 1}));
  ASSERT_TRUE(jog.ok()) << jog.error().message();
  EXPECT_TRUE(jog->ack().result()) << jog->ack().errormsg();
  EXPECT_TRUE(rig.op().CloseStream(20s).has_value());
  EXPECT_EQ(testsupport::WaitForValue(threads, threads_before, 20000ms), threads_before)
      << "after the reopened stream: " << Join(testsupport::ThreadNames(pid));
  EXPECT_TRUE(rig.server().Running());
  if (HasFailure()) std::fprintf(stderr, "server log:\n%s\n", rig.server().Log().c_str());
}

}  // namespace
