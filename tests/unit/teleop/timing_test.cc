// Round-trip arithmetic, time differences and the ticker, without a stream.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/thread.h"
#include "fake_clock.h"
#include "teleop/ack_timing.h"
#include "teleop/rtt_window.h"
#include "teleop/times.h"

namespace teleop_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A fixed wall time, a whole second plus 500 ms, against which the timing values below are
// measured.
const teleop::WallTime kNow = teleop::WallTime(seconds(1714979289)) + milliseconds(500);

// An acknowledgement of a push sent `rtt_ms` before kNow, itself stamped `ack_age_ms` before kNow.
arm_control::ArmTele Ack(std::int64_t rtt_ms, std::int64_t ack_age_ms) {
  arm_control::ArmTele m;
  *m.mutable_req_header()->mutable_timestamp() = teleop::ToTimestamp(kNow - milliseconds(rtt_ms));
  *m.mutable_ack()->mutable_timestamp() = teleop::ToTimestamp(kNow - milliseconds(ack_age_ms));
  return m;
}

// The window holds ten entries. The eleventh, 110, overwrites slot 0, so the sum is 10+20+…+110
// minus 10, which is 650, the average is 65, and the next slot is 1.
TEST(RttWindowTest, ElevenEntriesKeepTheLastTen) {
  teleop::RttWindow w;
  for (int i = 1; i <= 11; ++i) w.Add(10 * i);
  EXPECT_EQ(w.sum(), 650);
  EXPECT_EQ(w.count(), 10);
  EXPECT_EQ(w.Average(), 65);
  EXPECT_EQ(w.index(), 1);
  std::vector<std::int64_t> held(w.window().begin(), w.window().end());
  EXPECT_EQ(held, (std::vector<std::int64_t>{110, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

TEST(RttWindowTest, AverageTruncatesTowardZero) {
  teleop::RttWindow w;
  // An empty window averages to 0.
  EXPECT_EQ(w.Average(), 0);
  w.Add(-7);
  w.Add(0);
  EXPECT_EQ(w.Average(), -3);  // -7 / 2
}

TEST(MeasureAckTest, Table) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> earlier_rtts;  // entered before the measured one
    std::int64_t rtt;
    std::int64_t ack_age;
    teleop::AckTiming want;
  };
  // Each row reads rtt, average, recv_delay, time_diff, delay, where delay is average/2 and
  // time_diff is recv_delay minus delay. For the first row: average 7, delay 3, and 40 - 3 = 37.
  // In the future-push row, (30 + -10) / 2 = 10, delay 5, and 0 - 5 = -5.
  const Case cases[] = {
      {"single ack of 7 ms", {}, 7, 40, {7, 7, 40, 37, 3}},
      {"average 250 gives delay 125", {250, 250}, 250, 0, {250, 250, 0, -125, 125}},
      {"average 200 gives delay 100", {}, 200, 1000, {200, 200, 1000, 900, 100}},
      {"delay is half the average whatever the ack's own time",
       {},
       200,
       -5000,
       {200, 200, -5000, -5100, 100}},
      {"a push time in the future gives a negative rtt", {30}, -10, 0, {-10, 10, 0, -5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    teleop::RttWindow w;
    for (std::int64_t r : c.earlier_rtts) w.Add(r);
    const teleop::AckTiming got = teleop::MeasureAck(w, Ack(c.rtt, c.ack_age), kNow);
    EXPECT_EQ(got.rtt, c.want.rtt);
    EXPECT_EQ(got.average, c.want.average);
    EXPECT_EQ(got.recv_delay, c.want.recv_delay);
    EXPECT_EQ(got.time_diff, c.want.time_diff);
    EXPECT_EQ(got.delay, c.want.delay);
  }
}

TEST(MeasureAckTest, AbsentTimeStampsCountAsTheEpoch) {
  teleop::RttWindow w;
  // With both stamps absent, each is measured from the epoch, so rtt and recv_delay both equal
  // kNow in milliseconds.
  const teleop::AckTiming t = teleop::MeasureAck(w, arm_control::ArmTele(), kNow);
  EXPECT_EQ(t.rtt, 1714979289500);
  EXPECT_EQ(t.recv_delay, 1714979289500);
}

TEST(MillisBetweenTest, TruncatesTowardZeroAndBoundsHostileTimes) {
  google::protobuf::Timestamp ts = teleop::ToTimestamp(kNow + std::chrono::microseconds(1500));
  // 1.5 ms in the future truncates to -1, not -2, and 1.999 ms in the past truncates to 1.
  EXPECT_EQ(teleop::MillisBetween(&ts, kNow), -1);
  ts = teleop::ToTimestamp(kNow - std::chrono::microseconds(1999));
  EXPECT_EQ(teleop::MillisBetween(&ts, kNow), 1);

  // Time stamps the peer may send that overflow 64-bit nanoseconds: bounded, never undefined.
  constexpr std::int64_t kBound = std::int64_t{1} << 59;
  ts.set_seconds(std::numeric_limits<std::int64_t>::max());
  ts.set_nanos(999999999);
  // Extreme stamps are clamped to minus or plus 2^59 ms instead of overflowing.
  EXPECT_EQ(teleop::MillisBetween(&ts, kNow), -kBound);
  ts.set_seconds(std::numeric_limits<std::int64_t>::min());
  ts.set_nanos(-999999999);
  EXPECT_EQ(teleop::MillisBetween(&ts, kNow), kBound);

  // Ten bounded entries still sum without overflow.
  teleop::RttWindow w;
  // Ten entries of 2^59 add up to about 5.8e18, which is below the int64 maximum of about 9.2e18,
  // so the sum stays exact.
  for (int i = 0; i < 10; ++i) w.Add(kBound);
  EXPECT_EQ(w.Average(), kBound);
}

TEST(PeriodTest, SettingsAreBounded) {
  using std::chrono::nanoseconds;
  // The value is multiplied by the unit. Zero or negative values become 1 ms, and the maximum
  // int64 in seconds is capped at a billion seconds.
  EXPECT_EQ(teleop::PeriodOf(100, milliseconds(1)), milliseconds(100));
  EXPECT_EQ(teleop::PeriodOf(5, seconds(1)), seconds(5));
  EXPECT_EQ(teleop::PeriodOf(0, seconds(1)), milliseconds(1));
  EXPECT_EQ(teleop::PeriodOf(-3, milliseconds(1)), milliseconds(1));
  EXPECT_EQ(teleop::PeriodOf(std::numeric_limits<std::int64_t>::max(), seconds(1)), seconds(1'000'000'000));
}

// The ticker fires on a 100 ms grid. Ticks missed during a long gap collapse into a single tick
// delivered late, and the next tick returns to the grid: 550 is followed by 600, not 650.
TEST(TickerTest, DeliversOneMissedTickThenKeepsItsRhythm) {
  FakeClock clock;
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  std::vector<teleop::MonoTime> ticks;
  std::mutex mu;
  // Ticks are recorded on their own thread, with a mutex guarding the shared vector.
  core::Thread t([&, ctx = ctx] {
    teleop::Ticker ticker(clock, milliseconds(100));
    while (ticker.Next(ctx)) {
      std::lock_guard lock(mu);
      ticks.push_back(clock.Monotonic());
    }
  });
  auto at = [](int ms) { return teleop::MonoTime(milliseconds(ms)); };
  ASSERT_TRUE(clock.Settle(1));
  clock.Advance(milliseconds(99));
  ASSERT_TRUE(clock.Settle(1));
  clock.Advance(milliseconds(1));  // 100: the first tick
  ASSERT_TRUE(clock.Settle(1));
  clock.Advance(milliseconds(450));  // 550: ticks of 200..500 missed, one of them delivered
  ASSERT_TRUE(clock.Settle(1));
  clock.Advance(milliseconds(50));  // 600: on the original rhythm
  ASSERT_TRUE(clock.Settle(1));
  // Next returns false once ctx is cancelled, which ends the loop so Stop can join the thread.
  cancel();
  t.Stop();
  EXPECT_EQ(ticks, (std::vector<teleop::MonoTime>{at(100), at(550), at(600)}));
}

}  // namespace
}  // namespace teleop_test
