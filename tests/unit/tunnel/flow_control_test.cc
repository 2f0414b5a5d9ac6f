/*
 * Tests the tunnel's flow control: senders split a message into frames of at most 16384 bytes by
 * default, and windowed senders write only against credit granted through UpdateWindow and give up
 * when their context ends. FrameLog stands in for the transport write, recording each frame under
 * a mutex so that a sending thread and the test can read it at the same time. The windowed
 * receiver refuses chunks beyond its window and returns credit as each chunk is dequeued. The
 * unwindowed receiver holds one chunk, so Accept waits until Dequeue empties the slot. Close and
 * Cancel differ in whether queued chunks still reach the reader.
 */
#include "tunnel/flow_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/thread.h"
#include "tunnel_harness.h"

namespace {

using namespace std::chrono_literals;
using core::Context;
using tunnel_test::Eventually;
using grpctunnel::RequestChunk;

// Records every data frame a sender writes.
struct FrameLog {
  // One recorded write: the chunk's length, the total passed with it, and whether the sender
  // marked it first.
  struct Frame {
    std::size_t len;
    std::uint32_t total;
    bool first;
  };
  std::mutex mu;
  std::vector<Frame> frames;

  // The callback captures this, so the log must outlive the sender; every write succeeds.
  grpctunnel::SendFunc Func() {
    return [this](std::string_view chunk, std::uint32_t total, bool first) {
      std::lock_guard lock(mu);
      frames.push_back({chunk.size(), total, first});
      return core::Status();
    };
  }
  std::vector<std::size_t> Lengths() {
    std::lock_guard lock(mu);
    std::vector<std::size_t> out;
    for (const auto& f : frames) out.push_back(f.len);
    return out;
  }
  std::size_t Count() {
    std::lock_guard lock(mu);
    return frames.size();
  }
};

TEST(Sender, ChunksOfAtMost16384Bytes) {
  struct Case {
    bool windowed;
    std::size_t size;
    std::vector<std::size_t> want;
  };
  // The sizes split as 40000 = 16384 + 16384 + 7232 and 16385 = 16384 + 1. An empty message still
  // goes out as one zero-length frame, so every case yields at least one frame.
  const Case cases[] = {
      {false, 40000, {16384, 16384, 7232}},
      {true, 40000, {16384, 16384, 7232}},
      {false, 16384, {16384}},
      {true, 16385, {16384, 1}},
      {false, 0, {0}},
      {true, 0, {0}},
  };
  for (const auto& c : cases) {
    FrameLog log;
    auto sender = c.windowed ? grpctunnel::NewWindowedSender(Context::Background(), log.Func(), 1u << 20)
                             : grpctunnel::NewUnwindowedSender(log.Func());
    ASSERT_TRUE(sender->Send(std::string(c.size, 'x')).ok());
    EXPECT_EQ(log.Lengths(), c.want) << c.size;
    // Read without the lock: Send has returned on this thread, so no write is under way.
    ASSERT_FALSE(log.frames.empty());
    EXPECT_TRUE(log.frames.front().first);
    for (std::size_t i = 1; i < log.frames.size(); ++i) EXPECT_FALSE(log.frames[i].first);
    for (const auto& f : log.frames) EXPECT_EQ(f.total, c.size);
  }
}

TEST(Sender, WritesOnlyAgainstCredit) {
  FrameLog log;
  auto sender = grpctunnel::NewWindowedSender(Context::Background(), log.Func(), 20000);
  core::Status result = core::Error::Plain("unset");
  core::Thread t([&] { result = sender->Send(std::string(40000, 'x')); });
  ASSERT_TRUE(Eventually([&] { return log.Count() == 2; }));
  std::this_thread::sleep_for(20ms);
  // With 20000 bytes of credit, the first frame takes a full 16384 and the second only the 3616
  // left; the sleep checks that no third frame follows.
  EXPECT_EQ(log.Lengths(), (std::vector<std::size_t>{16384, 3616}));
  sender->UpdateWindow(0);  // ignored
  // The new credit lets the remaining 20000 bytes go as 16384 + 3616, completing the 40000.
  sender->UpdateWindow(20000);
  t.Stop();
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(log.Lengths(), (std::vector<std::size_t>{16384, 3616, 16384, 3616}));
}

TEST(Sender, ALargerChunkSizeIsBoundByTheCredit) {
  FrameLog log;
  // With no chunk limit, credit is the only bound: 65536 bytes first, then the remaining 34464 of
  // the 100000.
  auto sender = grpctunnel::NewWindowedSender(Context::Background(), log.Func(), 65536, nullptr,
                                              std::numeric_limits<std::size_t>::max());
  core::Status result = core::Error::Plain("unset");
  core::Thread t([&] { result = sender->Send(std::string(100000, 'x')); });
  ASSERT_TRUE(Eventually([&] { return log.Count() == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(log.Lengths(), (std::vector<std::size_t>{65536}));
  sender->UpdateWindow(65536);
  t.Stop();
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(log.Lengths(), (std::vector<std::size_t>{65536, 34464}));
}

TEST(Sender, WaitForCreditEndsWithTheContext) {
  for (bool deadline : {false, true}) {
    FrameLog log;
    auto [ctx, cancel] = deadline ? Context::WithTimeout(Context::Background(), 30ms)
                                  : Context::WithCancel(Context::Background());
    // Zero initial credit, so Send blocks until the context is cancelled or times out at 30ms; the
    // 10ms sleep checks that nothing was written meanwhile.
    auto sender = grpctunnel::NewWindowedSender(ctx, log.Func(), 0);
    core::Status result;
    core::Thread t([&] { result = sender->Send(""); });  // even an empty message needs credit
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(log.Count(), 0u);
    if (!deadline) cancel();
    t.Stop();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), deadline ? "context deadline exceeded" : "context canceled");
    EXPECT_EQ(log.Count(), 0u);
  }
}

TEST(Sender, CreditSaturatesInsteadOfWrapping) {
  FrameLog log;
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 5s);
  // The 5s timeout bounds the Send below: had the credit wrapped to 99, the sender would write 99
  // bytes and then wait.
  auto sender = grpctunnel::NewWindowedSender(ctx, log.Func(), 100);
  // Wrapped, 100 + 0xffffffff would leave 99 bytes of credit.
  sender->UpdateWindow(0xffffffffu);
  sender->UpdateWindow(0xffffffffu);
  EXPECT_TRUE(sender->Send(std::string(40000, 'x')).ok());
  EXPECT_EQ(log.Lengths(), (std::vector<std::size_t>{16384, 16384, 7232}));
}

TEST(Sender, AFailedWriteStopsTheMessage) {
  int writes = 0;
  auto failing = [&](std::string_view, std::uint32_t, bool) -> core::Status {
    // Only the second write fails. The 50000 bytes would take four frames, but Send returns the
    // error without writing further frames.
    return ++writes == 2 ? core::Status(core::Error::Plain("broken")) : core::Status();
  };
  for (bool windowed : {false, true}) {
    writes = 0;
    auto sender = windowed ? grpctunnel::NewWindowedSender(Context::Background(), failing, 1u << 20)
                           : grpctunnel::NewUnwindowedSender(failing);
    EXPECT_EQ(sender->Send(std::string(50000, 'x')).message(), "broken");
    EXPECT_EQ(writes, 2);
  }
}

// A chunk of n bytes of 'r'; these tests use only its first flag and its length.
RequestChunk Chunk(std::size_t n, bool first = false) { return RequestChunk{first, 0, std::string(n, 'r')}; }

TEST(WindowedReceiver, RefusesDataBeyondTheWindowAndReturnsCreditPerChunk) {
  std::vector<std::uint32_t> updates;
  auto r = grpctunnel::NewWindowedReceiver([&](std::uint32_t n) { updates.push_back(n); }, 65536);
  ASSERT_TRUE(r->Accept(Chunk(40000, true)).ok());
  // 40000 + 30000 exceeds 65536, so this chunk is refused with a resource-exhausted error and is
  // not queued.
  core::Status over = r->Accept(Chunk(30000));
  EXPECT_TRUE(over.error().Is(grpctunnel::WindowExceeded()));
  EXPECT_EQ(over.code(), core::Code::kResourceExhausted);
  EXPECT_EQ(over.message(), "flow control window exceeded");
  ASSERT_TRUE(r->Accept(Chunk(25536)).ok());  // exactly what is left
  EXPECT_FALSE(r->Accept(Chunk(1)).ok());
  ASSERT_TRUE(r->Accept(Chunk(0)).ok());  // empty chunks are free

  EXPECT_EQ(r->Dequeue()->data.size(), 40000u);
  EXPECT_EQ(r->Dequeue()->data.size(), 25536u);
  EXPECT_EQ(r->Dequeue()->data.size(), 0u);
  // Credit is returned on Dequeue as one update per chunk, sized by its data; the empty chunk
  // returns none.
  EXPECT_EQ(updates, (std::vector<std::uint32_t>{40000, 25536}));
  ASSERT_TRUE(r->Accept(Chunk(65536)).ok());  // the window is whole again
}

TEST(Receivers, CloseDeliversWhatIsQueuedCancelDropsIt) {
  for (bool windowed : {true, false}) {
    SCOPED_TRACE(windowed ? "windowed" : "one slot");
    auto make = [&] {
      return windowed ? grpctunnel::NewWindowedReceiver([](std::uint32_t) {}, 65536)
                      : grpctunnel::NewUnwindowedReceiver();
    };
    auto closed = make();
    ASSERT_TRUE(closed->Accept(Chunk(3, true)).ok());
    closed->Close();
    EXPECT_TRUE(closed->Accept(Chunk(5)).ok());  // dropped without error
    EXPECT_EQ(closed->Dequeue()->data.size(), 3u);
    // Once the queue has drained after Close, Dequeue returns nullopt instead of waiting.
    EXPECT_FALSE(closed->Dequeue().has_value());

    auto cancelled = make();
    ASSERT_TRUE(cancelled->Accept(Chunk(3, true)).ok());
    cancelled->Cancel();
    // Cancel discards the windowed receiver's queue, while the one-slot receiver keeps its slot.
    if (windowed) {
      EXPECT_FALSE(cancelled->Dequeue().has_value());
    } else {
      EXPECT_EQ(cancelled->Dequeue()->data.size(), 3u);  // the slot is still delivered
      EXPECT_FALSE(cancelled->Dequeue().has_value());
    }
    EXPECT_TRUE(cancelled->Accept(Chunk(5)).ok());

    // A waiting reader is released by either.
    auto waiting = make();
    // Starts with a value, so the nullopt expected below shows that Dequeue returned empty.
    std::optional<RequestChunk> got = Chunk(1);
    core::Thread reader([&] { got = waiting->Dequeue(); });
    std::this_thread::sleep_for(10ms);
    waiting->Cancel();
    reader.Stop();
    EXPECT_FALSE(got.has_value());
  }
}

TEST(UnwindowedReceiver, AcceptWaitsForTheSlot) {
  auto r = grpctunnel::NewUnwindowedReceiver();
  ASSERT_TRUE(r->Accept(Chunk(1, true)).ok());
  std::atomic<bool> second{false};
  core::Thread t([&] {
    EXPECT_TRUE(r->Accept(Chunk(2)).ok());
    second = true;
  });
  std::this_thread::sleep_for(20ms);
  // The slot still holds chunk 1, so the second Accept is waiting.
  EXPECT_FALSE(second.load());
  EXPECT_EQ(r->Dequeue()->data.size(), 1u);
  t.Stop();
  EXPECT_TRUE(second.load());
  EXPECT_EQ(r->Dequeue()->data.size(), 2u);

  // Closing releases an Accept that waits for room; its chunk is dropped.
  ASSERT_TRUE(r->Accept(Chunk(3)).ok());
  // The slot holds chunk 3, so this Accept waits until Close releases it with success.
  core::Thread blocked([&] { EXPECT_TRUE(r->Accept(Chunk(4)).ok()); });
  std::this_thread::sleep_for(10ms);
  r->Close();
  blocked.Stop();
  EXPECT_EQ(r->Dequeue()->data.size(), 3u);
  EXPECT_FALSE(r->Dequeue().has_value());
}

}  // namespace
