// The stop-signal queue and the stop watcher.

#include "tunnels/stop_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/thread.h"
#include "log_capture.h"

namespace {

using namespace std::chrono_literals;
using teleop_test::Logs;

struct Watcher {
  Watcher() {
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    life = ctx;
    stop = cancel;
  }
  void Run() {
    thread = std::thread([this] { tunnels::RunStopWatcher(signal, current, life); });
  }
  ~Watcher() {
    stop();
    if (thread.joinable()) thread.join();
  }
  tunnels::StopSignal signal;
  tunnels::CancelHandle current;
  core::ContextPtr life;
  core::CancelFunc stop;
  std::thread thread;
};

TEST(StopSignal, ABurstBeforeTheWatcherWakesCancelsOnce) {
  Logs::Clear();
  Watcher w;
  std::atomic<int> cancels{0};
  w.current.Store([&] { ++cancels; });
  for (int i = 0; i < 25; ++i) w.signal.Send();
  EXPECT_EQ(w.signal.Waiting(), 1u);
  w.Run();
  ASSERT_TRUE(Logs::WaitFor("INFO", "stop cancel"));
  for (int i = 0; i < 1000 && cancels.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);  // room for a wrong second cancellation to show
  EXPECT_EQ(cancels.load(), 1);
  EXPECT_EQ(Logs::Count("INFO", "out stop chan"), 1);

  // A later signal cancels whatever attempt is current then, the replaced one no more.
  std::atomic<int> later{0};
  w.current.Store([&] { ++later; });
  w.signal.Send();
  ASSERT_TRUE(Logs::WaitFor("INFO", "stop cancel", 2));
  // The record comes just before the call: give the call its moment.
  for (int i = 0; i < 1000 && later.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(cancels.load(), 1);
  EXPECT_EQ(later.load(), 1);
}

TEST(StopSignal, BeforeAnyAttemptOnlyTheTakeIsLogged) {
  Logs::Clear();
  Watcher w;
  w.Run();
  w.signal.Send();
  ASSERT_TRUE(Logs::WaitFor("INFO", "out stop chan"));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Logs::Count("INFO", "stop cancel"), 0);
  EXPECT_EQ(w.signal.Waiting(), 0u);
}

}  // namespace
