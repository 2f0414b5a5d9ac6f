#include "core/thread_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/event.h"

namespace {

using namespace std::chrono_literals;

TEST(ThreadGroup, WaitJoinsThreadsStartedByGroupThreads) {
  std::atomic<int> ran{0};
  core::ThreadGroup group;
  core::Event release;
  for (int i = 0; i < 8; ++i) {
    group.Go([&] {
      release.Wait();
      // A thread of the group starts another one while Wait is running.
      group.Go([&] {
        std::this_thread::sleep_for(1ms);
        ran++;
      });
      ran++;
    });
  }
  EXPECT_EQ(group.running(), 8u);
  release.Notify();
  group.Wait();
  EXPECT_EQ(ran.load(), 16);
  EXPECT_EQ(group.running(), 0u);
}

TEST(ThreadGroup, FinishedThreadsAreReapedAsNewOnesStart) {
  core::ThreadGroup group;
  for (int i = 0; i < 200; ++i) group.Go([] {});
  group.Wait();
  EXPECT_EQ(group.running(), 0u);
}

TEST(ThreadGroup, OwnerDestroyedOnOneOfItsThreads) {
  struct Owner {
    core::ThreadGroup group;
  };
  auto owner = std::make_shared<Owner>();
  core::Event done;
  core::Event go;
  owner->group.Go([&go, &done, keep = owner]() mutable {
    go.Wait();
    keep.reset();  // the last reference: the group is destroyed on its own thread
    done.Notify();
  });
  owner.reset();
  go.Notify();
  EXPECT_TRUE(done.WaitFor(5s));
}

}  // namespace
