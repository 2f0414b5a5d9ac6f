/*
 * Tests for core::ThreadGroup: Wait must also wait for threads that group threads start while it
 * runs, many short threads must end with none counted as running, and the group must survive being
 * destroyed on one of its own threads when that thread drops the last reference to its owner.
 */
#include "core/thread_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "core/event.h"

namespace {

using namespace std::chrono_literals;

TEST(ThreadGroup, WaitJoinsThreadsStartedByGroupThreads) {
  std::atomic<int> ran{0};
  core::ThreadGroup group;
  core::Event release;
  auto later = [&] {
    std::this_thread::sleep_for(1ms);
    ran++;
  };
  auto first = [&] {
    release.Wait();
    // A thread of the group starts another one while Wait is running.
    EXPECT_TRUE(group.Go(later).ok());
    ran++;
  };
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(group.Go(first).ok());
  // All eight threads block on release, so none can have finished yet.
  EXPECT_EQ(group.running(), 8u);
  release.Notify();
  // Eight threads each start one more, so 16 increments are expected; Wait has to pick up threads
  // that are added while it is already waiting.
  group.Wait();
  EXPECT_EQ(ran.load(), 16);
  EXPECT_EQ(group.running(), 0u);
}

TEST(ThreadGroup, FinishedThreadsAreReapedAsNewOnesStart) {
  core::ThreadGroup group;
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(group.Go([] {}).ok());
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
  auto last = [&go, &done, keep = owner]() mutable {
    go.Wait();
    keep.reset();  // the last reference: the group is destroyed on its own thread
    done.Notify();
  };
  ASSERT_TRUE(owner->group.Go(std::move(last)).ok());
  // Dropping the test's reference before release leaves the lambda's copy as the only owner.
  owner.reset();
  go.Notify();
  // The five-second bound makes a destructor that never returns fail the test instead of hanging
  // it.
  EXPECT_TRUE(done.WaitFor(5s));
}

}  // namespace
