/*
 * Checks core::Queue, a bounded FIFO. TryPut and TryTake never block, while Put and Take wait for
 * room or items until their context ends. TryPutIfEmpty enqueues only into an empty queue, and
 * Close lets queued items drain before every call is refused with QueueClosed. The last test runs
 * four producers and three consumers over a capacity of 3 and uses count and sum to check that no
 * item is lost or duplicated.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/queue.h"
#include "core/thread.h"

namespace {

using namespace std::chrono_literals;
using core::Context;

TEST(Queue, FifoWithinCapacity) {
  core::Queue<int> q(2);
  EXPECT_TRUE(q.TryPut(1));
  EXPECT_TRUE(q.Put(Context::Background(), 2).ok());
  // With capacity 2 and two items queued, a third TryPut is refused.
  EXPECT_FALSE(q.TryPut(3));
  EXPECT_EQ(q.size(), 2u);
  EXPECT_EQ(*q.Take(Context::Background()), 1);
  EXPECT_EQ(*q.TryTake(), 2);
  EXPECT_FALSE(q.TryTake().has_value());
}

TEST(Queue, PutIfEmptyQueuesOneSignal) {
  core::Queue<int> q(10);
  EXPECT_TRUE(q.TryPutIfEmpty(1));
  // One item is already waiting, so the second TryPutIfEmpty is refused even though capacity is
  // 10.
  EXPECT_FALSE(q.TryPutIfEmpty(2));
  EXPECT_EQ(q.size(), 1u);
}

TEST(Queue, CancelledPutAndTakeReturnWithTheContextError) {
  core::Queue<std::string> full(1);
  ASSERT_TRUE(full.TryPut("x"));
  core::Queue<std::string> empty(1);

  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  core::Status put_status;
  core::Result<std::string> taken = core::Error::Plain("unset");
  {
    // The putter blocks on the full queue and the taker on the empty one. Cancelling wakes both
    // with Canceled, and full still holds one item, so the cancelled Put added nothing.
    core::Thread putter([&, c = ctx] { put_status = full.Put(c, "y"); });
    core::Thread taker([&, c = ctx] { taken = empty.Take(c); });
    std::this_thread::sleep_for(10ms);
    cancel();
  }
  EXPECT_TRUE(put_status.error().Is(core::Canceled()));
  EXPECT_TRUE(taken.error().Is(core::Canceled()));
  EXPECT_EQ(full.size(), 1u);

  // An ended context fails even when the queue could serve.
  EXPECT_FALSE(empty.Put(ctx, "z").ok());
  auto [expired, c2] = Context::WithTimeout(Context::Background(), -1s);
  // Take fails with the deadline error even though full holds an item.
  EXPECT_TRUE(full.Take(expired).error().Is(core::DeadlineExceeded()));
}

TEST(Queue, CloseDrainsThenRefuses) {
  core::Queue<int> q(4);
  ASSERT_TRUE(q.TryPut(1));
  q.Close();
  // After Close, puts are refused at once, but the item already queued can still be taken; only
  // then does Take report QueueClosed.
  EXPECT_TRUE(q.Put(Context::Background(), 2).error().Is(core::QueueClosed()));
  EXPECT_FALSE(q.TryPut(2));
  EXPECT_EQ(*q.Take(Context::Background()), 1);
  EXPECT_TRUE(q.Take(Context::Background()).error().Is(core::QueueClosed()));
}

TEST(Queue, ProducersAndConsumersLoseNothing) {
  core::Queue<int> q(3);
  constexpr int kProducers = 4;
  constexpr int kItems = 2000;
  std::atomic<long> sum{0};
  std::atomic<int> count{0};
  {
    std::vector<core::Thread> threads;
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([&] {
        // A failed ASSERT here ends only this producer's lambda.
        for (int i = 1; i <= kItems; ++i) ASSERT_TRUE(q.Put(Context::Background(), i).ok());
      });
    }
    for (int c = 0; c < 3; ++c) {
      threads.emplace_back([&] {
        // Consumers poll until all 8000 items are counted, yielding while the queue is empty.
        while (count.load() < kProducers * kItems) {
          if (auto v = q.TryTake()) {
            sum += *v;
            ++count;
          } else {
            std::this_thread::yield();
          }
        }
      });
    }
  }
  EXPECT_EQ(count.load(), kProducers * kItems);
  // Each producer sends 1 to 2000, which sum to 2001000; four producers give 8004000.
  EXPECT_EQ(sum.load(), static_cast<long>(kProducers) * kItems * (kItems + 1) / 2);
}

}  // namespace
