/*
 * Exercises core::Context cancellation trees, deadlines and values, plus the Event and Thread
 * helpers used with them. WithCancel and WithTimeout return a context together with its cancel
 * function. Ending a context ends every descendant but not its parent, the first reason for ending
 * stays, and OnDone callbacks run once unless their Registration has been dropped. The tests rely
 * on core::Thread joining when it is destroyed: leaving a block is the point where every thread in
 * it has finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/event.h"
#include "core/thread.h"

namespace {

using namespace std::chrono_literals;
using core::Context;

TEST(Context, CancelWakesEveryWaiter) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  constexpr int kWaiters = 8;
  // The latch holds cancel back until all eight threads have started, so the cancel reaches
  // waiters that are running.
  std::latch started(kWaiters);
  std::atomic<int> woken{0};
  {
    std::vector<core::Thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
      // Each thread copies the context handle so it owns one for its whole run.
      waiters.emplace_back([&, c = ctx] {
        started.count_down();
        c->Wait();
        ++woken;
      });
    }
    started.wait();
    EXPECT_FALSE(ctx->Done());
    cancel();
    cancel();  // a second cancel changes nothing
  }
  EXPECT_EQ(woken.load(), kWaiters);
  ASSERT_TRUE(ctx->Err().has_value());
  EXPECT_TRUE(ctx->Err()->Is(core::Canceled()));
  EXPECT_EQ(ctx->status().message(), "context canceled");
}

TEST(Context, ChildrenEndWithTheirParentAndNotTheOtherWay) {
  auto [parent, cancel_parent] = Context::WithCancel(Context::Background());
  auto [child, cancel_child] = Context::WithCancel(parent);
  auto valued = Context::WithValue(child, "k", 1);
  auto [grandchild, cancel_grandchild] = Context::WithCancel(valued);
  auto [sibling, cancel_sibling] = Context::WithCancel(parent);

  cancel_sibling();
  EXPECT_TRUE(sibling->Done());
  EXPECT_FALSE(parent->Done());
  EXPECT_FALSE(grandchild->Done());

  // A 1h timeout is still ended early by the parent's cancel, with Canceled as the reason.
  auto [early, cancel_early] = Context::WithTimeout(parent, 1h);
  cancel_parent();
  for (const auto& c : {child, valued, grandchild, early}) {
    ASSERT_TRUE(c->Done());
    EXPECT_TRUE(c->Err()->Is(core::Canceled()));
  }
  // A child made after its parent ended is born ended.
  auto [late, cancel_late] = Context::WithCancel(parent);
  EXPECT_TRUE(late->Done());
}

TEST(Context, DeadlineReasons) {
  // A negative timeout yields a context that has already ended.
  auto [expired, cancel_expired] = Context::WithTimeout(Context::Background(), -1s);
  ASSERT_TRUE(expired->Done());
  EXPECT_EQ(expired->Err()->message(), "context deadline exceeded");
  EXPECT_EQ(expired->Err()->code(), core::Code::kDeadlineExceeded);

  auto [soon, cancel_soon] = Context::WithTimeout(Context::Background(), 20ms);
  auto [child, cancel_child] = Context::WithCancel(soon);
  // The child ends because its parent's deadline passes, and it takes the same reason.
  child->Wait();
  EXPECT_TRUE(soon->Err()->Is(core::DeadlineExceeded()));
  EXPECT_TRUE(child->Err()->Is(core::DeadlineExceeded()));

  // The first reason stays: a deadline passing later changes nothing.
  auto [parent, cancel_parent] = Context::WithTimeout(Context::Background(), 20ms);
  auto [cancelled, cancel] = Context::WithCancel(parent);
  cancel();
  // Cancelling the child did not end the parent; the parent ends only when its deadline passes.
  parent->Wait();
  EXPECT_TRUE(parent->Err()->Is(core::DeadlineExceeded()));
  EXPECT_TRUE(cancelled->Err()->Is(core::Canceled()));
}

TEST(Context, NearestDeadlineAndValuesAreInherited) {
  const auto now = core::Clock::now();
  auto [outer, c1] = Context::WithDeadline(Context::Background(), now + 1h);
  auto [inner, c2] = Context::WithDeadline(outer, now + 2h);  // cannot extend the parent's
  auto [tighter, c3] = Context::WithDeadline(outer, now + 30min);
  // A child's deadline is clamped to its parent's 1h.
  EXPECT_EQ(*inner->Deadline(), now + 1h);
  EXPECT_EQ(*tighter->Deadline(), now + 30min);
  EXPECT_FALSE(Context::Background()->Deadline().has_value());

  // A lookup takes the nearest value for the key, so c sees "inner" and b still sees "outer".
  // ValueAs returns null when the stored type differs, and Value returns null for a missing key.
  auto a = Context::WithValue(Context::Background(), "metadata", std::string("outer"));
  auto b = Context::WithValue(a, "other", 7);
  auto c = Context::WithValue(b, "metadata", std::string("inner"));
  EXPECT_EQ(*c->ValueAs<std::string>("metadata"), "inner");
  EXPECT_EQ(*b->ValueAs<std::string>("metadata"), "outer");
  EXPECT_EQ(*c->ValueAs<int>("other"), 7);
  EXPECT_EQ(c->ValueAs<int>("metadata"), nullptr);  // wrong type
  EXPECT_EQ(c->Value("absent"), nullptr);
}

TEST(Context, OnDoneRunsOnceAndNeverAfterItsRegistrationEnds) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  int calls = 0;
  int dropped_calls = 0;
  // Only a callback whose Registration is still alive runs on cancel, and it runs once however
  // many times cancel is called.
  core::Registration kept = ctx->OnDone([&] { ++calls; });
  {
    core::Registration dropped = ctx->OnDone([&] { ++dropped_calls; });
  }
  cancel();
  cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(dropped_calls, 0);

  int immediate = 0;
  // Registering on a context that has already ended runs the callback at once. Background never
  // ends, so its callback never runs.
  core::Registration after = ctx->OnDone([&] { ++immediate; });
  EXPECT_EQ(immediate, 1);
  core::Registration never = Context::Background()->OnDone([&] { ++immediate; });
  EXPECT_EQ(immediate, 1);
}

TEST(Context, DroppingARegistrationWaitsForItsRunningCallback) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::latch entered(1);
  core::Event release;
  std::atomic<bool> finished{false};
  core::Registration reg = ctx->OnDone([&] {
    entered.count_down();
    release.Wait();
    finished = true;
  });
  // The canceller thread runs the callback, which blocks on release.
  core::Thread canceller([&] { cancel(); });
  entered.wait();
  // The releaser frees the callback 20ms later, by which time Reset below is likely already
  // waiting.
  core::Thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    release.Notify();
  });
  // Reset must block until the running callback returns, so finished is already true when it is
  // checked.
  reg.Reset();
  EXPECT_TRUE(finished.load());
}

TEST(Event, SetOnceForEveryWaiter) {
  core::Event ev;
  EXPECT_FALSE(ev.IsSet());
  // WaitFor returns false when the time runs out before Notify.
  EXPECT_FALSE(ev.WaitFor(1ms));
  core::Thread setter([&] { ev.Notify(); });
  ev.Wait();
  EXPECT_TRUE(ev.IsSet());
  EXPECT_TRUE(ev.Wait(Context::Background()).ok());

  core::Event never;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  core::Thread canceller([c = cancel] { c(); });
  // A context that ends first makes Wait return its error, here Canceled.
  EXPECT_TRUE(never.Wait(ctx).error().Is(core::Canceled()));
}

TEST(Thread, DestructorStopsAndJoins) {
  std::atomic<bool> saw_stop{false};
  {
    // The destructor requests a stop through the stop_token and then joins.
    core::Thread t([&](std::stop_token st) {
      while (!st.stop_requested()) std::this_thread::sleep_for(1ms);
      saw_stop = true;
    });
    EXPECT_TRUE(t.running());
  }
  EXPECT_TRUE(saw_stop.load());

  core::Thread moved;
  // Move-assigning into a default-constructed Thread, then calling Stop, leaves it not running.
  moved = core::Thread([] {});
  moved.Stop();
  EXPECT_FALSE(moved.running());
}

}  // namespace
