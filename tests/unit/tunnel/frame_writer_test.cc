#include "tunnel/frame_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_group.h"
#include "rpc/errors.h"
#include "tunnel/memory_transport.h"
#include "tunnel_harness.h"

namespace {

using namespace std::chrono_literals;
using core::Context;
using grpctunnel::v1::ServerToClient;
using tunnel_test::Eventually;

ServerToClient Data(std::int64_t id, std::size_t n) {
  ServerToClient f;
  f.set_stream_id(id);
  f.set_more_response_data(std::string(n, 'd'));
  return f;
}

struct Fixture {
  std::shared_ptr<grpctunnel::MemoryTunnel> peer =
      std::make_shared<grpctunnel::MemoryTunnel>(rpc::Metadata{});
  core::ThreadGroup threads;
  std::shared_ptr<grpctunnel::FrameWriter> writer;

  explicit Fixture(std::size_t limit = grpctunnel::FrameWriter::kDefaultDataLimit)
      : writer(std::make_shared<grpctunnel::FrameWriter>(peer->RobotEnd(Context::Background()), limit)) {}
  ~Fixture() {
    writer->Close();
    threads.Wait();
  }
};

TEST(FrameWriter, WritesInPushOrderAndHalfClosesAfterWhatIsQueued) {
  Fixture fx;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(fx.writer->Push(Data(i, 1)).ok());
  fx.writer->CloseSend();
  EXPECT_TRUE(fx.writer->Push(Data(100, 1)).error().Is(rpc::EndOfStream()));
  ASSERT_TRUE(fx.writer->Start(fx.threads).ok());
  for (int i = 0; i < 100; ++i) {
    auto f = fx.peer->Recv(30s);
    ASSERT_TRUE(f.ok()) << i;
    EXPECT_EQ(f->stream_id(), i);
  }
  EXPECT_TRUE(fx.peer->Recv(30s).error().Is(rpc::EndOfStream()));  // half-closed, nothing after
  EXPECT_TRUE(fx.peer->send_closed());
}

TEST(FrameWriter, AFailedWriteRefusesEveryLaterFrame) {
  Fixture fx;
  fx.peer->Fail(core::Error::Status(core::Code::kUnavailable, "gone"));
  ASSERT_TRUE(fx.writer->Start(fx.threads).ok());
  ASSERT_TRUE(fx.writer->Push(Data(1, 1)).ok());  // accepted, then the write fails
  core::Status later;
  EXPECT_TRUE(Eventually([&] { return !(later = fx.writer->Push(Data(2, 1))).ok(); }));
  EXPECT_TRUE(later.error().Is(rpc::EndOfStream()));  // the memory transport reports a dead call as EOF
  EXPECT_FALSE(fx.writer->WaitForRoom(Context::Background()).ok());
}

TEST(FrameWriter, DataWaitsForRoomControlFramesDoNot) {
  Fixture fx(/*limit=*/100);
  ASSERT_TRUE(fx.writer->Push(Data(1, 150)).ok());  // not started: nothing drains
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 30ms);
  EXPECT_EQ(fx.writer->WaitForRoom(ctx).message(), "context deadline exceeded");
  ServerToClient window;
  window.set_window_update(5);
  EXPECT_TRUE(fx.writer->Push(window).ok());
  ASSERT_TRUE(fx.writer->Start(fx.threads).ok());
  EXPECT_TRUE(fx.writer->WaitForRoom(Context::Background()).ok());
  fx.writer->Close();
  EXPECT_TRUE(fx.writer->Push(window).error().Is(rpc::EndOfStream()));
}

// Records each write, and whether the writer said another would follow at once, and notices two
// writes at once. A write may be made to take a while, so that writers meet.
class RecordingTransport : public grpctunnel::FrameTransport {
 public:
  explicit RecordingTransport(std::chrono::microseconds write_time = 0us) : write_time_(write_time) {}

  core::Result<rpc::Metadata> Header() override { return rpc::Metadata{}; }
  core::Status Send(const ServerToClient& frame) override { return Record(frame, false); }
  core::Status SendFollowed(const ServerToClient& frame) override { return Record(frame, true); }
  core::Status Recv(grpctunnel::v1::ClientToServer*) override { return rpc::EndOfStream(); }
  core::Status CloseSend() override { return {}; }

  // The frames written once `n` are, or after `timeout`.
  std::vector<ServerToClient> WaitFor(std::size_t n, std::chrono::milliseconds timeout = 30s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return written_.size() >= n; });
    return written_;
  }
  // Each write's kind ('w' window update, 'd' data) and whether another followed: "w+" or "d"; once
  // `n` are written, or after half a minute.
  std::vector<std::string> Follows(std::size_t n) {
    std::vector<std::string> kinds;
    const std::vector<ServerToClient> frames = WaitFor(n);
    std::lock_guard lock(mu_);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      kinds.push_back(std::string(frames[i].has_window_update() ? "w" : "d") + (followed_[i] ? "+" : ""));
    }
    return kinds;
  }
  bool overlapped() const { return overlapped_; }

 private:
  core::Status Record(const ServerToClient& frame, bool followed) {
    if (busy_.exchange(true)) overlapped_ = true;
    if (write_time_ > 0us) std::this_thread::sleep_for(write_time_);
    {
      std::lock_guard lock(mu_);
      written_.push_back(frame);
      followed_.push_back(followed);
      cv_.notify_all();
    }
    busy_ = false;
    return {};
  }

  const std::chrono::microseconds write_time_;
  std::atomic<bool> busy_{false}, overlapped_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ServerToClient> written_;
  std::vector<bool> followed_;
};

ServerToClient Window(std::int64_t id, std::uint32_t n) {
  ServerToClient f;
  f.set_stream_id(id);
  f.set_window_update(n);
  return f;
}

// Senders that write their own frames, senders that push them and deferred frames all meet on one
// tunnel: each sender's frames arrive in its own order, and one write is under way at a time.
TEST(FrameWriter, FramesWrittenByTheirSendersKeepTheQueueOrder) {
  auto transport = std::make_shared<RecordingTransport>(/*write_time=*/20us);
  auto writer = std::make_shared<grpctunnel::FrameWriter>(transport);
  core::ThreadGroup threads;
  ASSERT_TRUE(writer->Start(threads).ok());
  constexpr int kSenders = 4, kFrames = 50;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kFrames; ++i) {
        ServerToClient f = Data(s, 1);
        f.set_more_response_data(std::to_string(i));
        if (s == 0) {
          ASSERT_TRUE(writer->Push(std::move(f)).ok());
        } else if (s == 1) {
          ASSERT_TRUE(writer->Defer(Window(s, static_cast<std::uint32_t>(i + 1))).ok());
        } else {
          core::Result<std::uint64_t> place = writer->Stage(std::move(f));
          ASSERT_TRUE(place.ok());
          ASSERT_TRUE(writer->WriteThrough(*place).ok());
        }
      }
    });
  }
  for (auto& t : senders) t.join();
  const std::vector<ServerToClient> written = transport->WaitFor(kSenders * kFrames);
  ASSERT_EQ(written.size(), std::size_t{kSenders * kFrames});
  std::vector<int> next(kSenders, 0);
  for (const auto& f : written) {
    const int s = static_cast<int>(f.stream_id());
    const int i = s == 1 ? static_cast<int>(f.window_update()) - 1 : std::stoi(f.more_response_data());
    EXPECT_EQ(i, next[s]++) << "sender " << s;
  }
  EXPECT_FALSE(transport->overlapped());
  writer->Close();
  threads.Wait();
}

// A deferred window update rides with the next frame written, ahead of the responses queued before
// it; alone, it goes out after the limit. A staged frame goes out on the sender's thread, without
// the writing thread.
TEST(FrameWriter, DeferredFramesGoOutWithTheNextWriteOrAfterTheLimit) {
  {
    Fixture fx;  // never started: only the sender writes
    auto place = fx.writer->Stage(Data(1, 3));
    ASSERT_TRUE(place.ok());
    ASSERT_TRUE(fx.writer->Defer(Window(1, 5)).ok());
    ASSERT_TRUE(fx.writer->WriteThrough(*place).ok());
    auto first = fx.peer->Recv(30s);
    auto second = fx.peer->Recv(30s);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->window_update(), 5u);
    EXPECT_EQ(second->more_response_data(), "ddd");
  }
  Fixture fx;
  ASSERT_TRUE(fx.writer->Start(fx.threads).ok());
  for (std::uint32_t n : {7u, 8u}) {
    const auto t0 = core::Clock::now();
    ASSERT_TRUE(fx.writer->Defer(Window(1, n)).ok());
    auto f = fx.peer->Recv(30s);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->window_update(), n);
    EXPECT_GE(core::Clock::now() - t0, grpctunnel::FrameWriter::kDeferLimit);
  }
}

// Takes nothing until it is let go: a peer that keeps the tunnel open and stops reading. Letting it
// go fails the write in progress, as ending the call does.
class StuckTransport : public grpctunnel::FrameTransport {
 public:
  core::Result<rpc::Metadata> Header() override { return rpc::Metadata{}; }
  core::Status Send(const ServerToClient&) override {
    std::unique_lock lock(mu_);
    ++writes_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return let_go_; });
    return core::Error::Status(core::Code::kCanceled, "call ended");
  }
  core::Status Recv(grpctunnel::v1::ClientToServer*) override { return rpc::EndOfStream(); }
  core::Status CloseSend() override { return {}; }

  void LetGo() {
    std::lock_guard lock(mu_);
    let_go_ = true;
    cv_.notify_all();
  }
  bool WaitForWrite(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return writes_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int writes_ = 0;
  bool let_go_ = false;
};

// A write stuck on a peer that takes nothing cannot be left when its calls end. Once the peer wants
// nothing the writer holds (it cancelled every call with a frame being written or queued, or whose
// handler runs, or their deadlines passed), no sender waits for room, and the write has lasted the
// stall limit, the tunnel is ended so that the write returns; with no call at all (the settings frame
// alone) nobody is owed anything. Who writes makes no difference: a handler writes the frames queued
// before its own, a reader the window updates of any call. While the peer still wants something, the
// write waits as long as the peer takes; once the peer gives up on everything, the tunnel ends.
TEST(FrameWriter, AStalledWriteEndsTheTunnelOnceThePeerWantsNothing) {
  constexpr auto kLimit = 50ms;
  enum class Writer { kThread, kHandler, kReader };
  // What the peer wants of a call: no call at all (the settings frame), a call it still waits for,
  // one it cancelled after its handler returned (the cancel reaches the writer by id), one whose
  // deadline has passed.
  enum class Want { kNoCall, kWanted, kCancelled, kExpired };
  struct Case {
    const char* name;
    Writer writer;                // who writes the stuck frame, of stream 1
    Want stuck;                   // what the peer wants of stream 1
    std::optional<Want> queued;   // a frame of stream 2 queued behind it (a handler's: its own)
    bool running;                 // a handler runs for stream 3, nothing of it queued
    bool sender_waits;            // a sender of a call the peer still wants waits for room
    bool tunnel_ends;             // at once, before the peer gives up on the rest
  };
  using W = Want;
  const Case cases[] = {
      {"writing thread, the settings frame alone", Writer::kThread, W::kNoCall, {}, false, false, true},
      {"writing thread, frame of a cancelled call", Writer::kThread, W::kCancelled, {}, false, false, true},
      {"writing thread, frame of a call past its deadline", Writer::kThread, W::kExpired, {}, false, false,
       true},
      {"writing thread, frame of a wanted call", Writer::kThread, W::kWanted, {}, false, false, false},
      {"writing thread, frame of a cancelled call, one of a wanted call behind", Writer::kThread, W::kCancelled,
       W::kWanted, false, false, false},
      {"writing thread, frames of a cancelled call and one past its deadline", Writer::kThread, W::kCancelled,
       W::kExpired, false, false, true},
      {"writing thread, frame of a cancelled call, a sender waiting for room", Writer::kThread, W::kCancelled,
       {}, false, true, false},
      {"writing thread, frame of a cancelled call, a wanted call running with nothing queued", Writer::kThread,
       W::kCancelled, {}, true, false, false},
      {"writing thread, the settings frame, a wanted call running with nothing queued", Writer::kThread,
       W::kNoCall, {}, true, false, false},
      {"handler, its own frame, its call cancelled", Writer::kHandler, W::kCancelled, {}, false, false, true},
      {"handler, its own frame, its call wanted", Writer::kHandler, W::kWanted, {}, false, false, false},
      {"handler of a cancelled call, frame of a wanted call before its own", Writer::kHandler, W::kWanted,
       W::kCancelled, false, false, false},
      {"handler of a cancelled call, frame of a cancelled call before its own", Writer::kHandler, W::kCancelled,
       W::kCancelled, false, false, true},
      {"reader, window update of a cancelled call", Writer::kReader, W::kCancelled, {}, false, false, true},
      {"reader, window update of a wanted call", Writer::kReader, W::kWanted, {}, false, false, false},
      {"reader, window update of a call past its deadline", Writer::kReader, W::kExpired, {}, false, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<StuckTransport>();
    auto writer = std::make_shared<grpctunnel::FrameWriter>(transport, /*data_limit=*/3);
    std::atomic<int> ended{0};
    writer->OnStall([&] { ++ended, transport->LetGo(); }, kLimit);
    core::ThreadGroup threads;
    ASSERT_TRUE(writer->Start(threads).ok());
    // A call as the tunnel makes it: its handler ran and returned, so only its frames hold it.
    auto call = [&](std::int64_t id, Want want) -> grpctunnel::TunnelCallPtr {
      if (want == W::kNoCall) return nullptr;
      std::optional<core::Clock::time_point> deadline;
      if (want == W::kExpired) deadline = core::Clock::now();
      return std::make_shared<grpctunnel::TunnelCall>(id, deadline);
    };
    auto stuck_call = call(1, c.stuck);
    auto queued_call = call(2, c.queued.value_or(W::kWanted));
    auto running_call = call(3, W::kWanted);
    if (c.running) writer->Open(running_call);
    auto [waiting_call, end_waiting_call] = Context::WithCancel(Context::Background());

    core::Status written;
    std::thread handler;
    std::thread waiter;
    switch (c.writer) {
      case Writer::kThread:
        if (c.stuck == W::kNoCall) {
          ServerToClient settings;
          settings.mutable_settings()->set_initial_window_size(65536);
          ASSERT_TRUE(writer->Push(settings).ok());
        } else {
          ASSERT_TRUE(writer->Push(Data(1, 3), stuck_call).ok());
        }
        break;
      case Writer::kHandler: {
        auto place = writer->Stage(Data(1, 3), stuck_call);
        ASSERT_TRUE(place.ok());
        if (c.queued) place = writer->Stage(Data(2, 3), queued_call);
        ASSERT_TRUE(place.ok());
        handler = std::thread([&, place = *place] { written = writer->WriteThrough(place); });
        break;
      }
      case Writer::kReader:
        ASSERT_TRUE(writer->Defer(Window(1, 3), stuck_call).ok());
        handler = std::thread([&] { (void)writer->WriteFlowFrames(); });
        break;
    }
    ASSERT_TRUE(transport->WaitForWrite(30s));
    if (c.queued && c.writer != Writer::kHandler) {
      ASSERT_TRUE(writer->Push(Data(2, 3), queued_call).ok());
    }
    // The peer's cancels come by id, after the calls' handlers have returned.
    if (c.stuck == W::kCancelled) writer->GiveUp(1);
    if (c.queued == W::kCancelled) writer->GiveUp(2);
    if (c.sender_waits) {
      waiter = std::thread([&, ctx = waiting_call] { (void)writer->WaitForRoom(ctx); });
      ASSERT_TRUE(Eventually([&] { return writer->RoomWaiters() == 1; }));
    }

    if (!c.tunnel_ends) {
      std::this_thread::sleep_for(10 * kLimit);
      EXPECT_EQ(ended.load(), 0);
      EXPECT_FALSE(writer->Stalled().has_value());
      for (std::int64_t id : {1, 2, 3}) writer->GiveUp(id);
      end_waiting_call();
    }
    EXPECT_TRUE(Eventually([&] { return ended.load() != 0; }));
    EXPECT_EQ(ended.load(), 1);
    // No early return: the stuck write has to be let go below.
    const std::optional<core::Error> stalled = writer->Stalled();
    EXPECT_TRUE(stalled.has_value());
    if (stalled) {
      EXPECT_EQ(stalled->code(), core::Code::kUnavailable);
      EXPECT_EQ(stalled->message(), "the peer took no frame while a finished call waited to write");
      EXPECT_FALSE(writer->Push(Data(4, 1)).ok());
      if (handler.joinable()) handler.join();
      if (c.writer == Writer::kHandler) {
        EXPECT_FALSE(written.ok());
      }
    }
    transport->LetGo();
    end_waiting_call();
    if (handler.joinable()) handler.join();
    if (waiter.joinable()) waiter.join();
    if (c.running) writer->HandlerReturned(running_call);
    writer->Close();
    threads.Wait();
  }
}

// The writer holds a call while its handler runs and while a frame of it waits, and no longer: a
// returned handler's call keeps its place under the bound until the peer has taken its reply, and a
// refusal counts as one waiting until it is written. A failed write lets go of every frame it drops.
TEST(FrameWriter, HoldsACallWhileItsHandlerRunsOrItsFramesWait) {
  auto stuck = std::make_shared<StuckTransport>();
  auto writer = std::make_shared<grpctunnel::FrameWriter>(stuck);
  auto answered = std::make_shared<grpctunnel::TunnelCall>(1, std::nullopt);
  auto refused = std::make_shared<grpctunnel::TunnelCall>(2, std::nullopt);
  writer->Open(answered);
  EXPECT_EQ(writer->HandledCalls(), 1u);
  ASSERT_TRUE(writer->Push(Data(1, 3), answered).ok());
  writer->HandlerReturned(answered);
  EXPECT_EQ(writer->HandledCalls(), 1u) << "a returned handler's reply still waits";
  ASSERT_TRUE(writer->Push(Data(2, 3), refused).ok());
  EXPECT_EQ(writer->WaitingRefusals(), 1u);
  core::ThreadGroup threads;
  ASSERT_TRUE(writer->Start(threads).ok());
  ASSERT_TRUE(stuck->WaitForWrite(30s));
  EXPECT_EQ(writer->HandledCalls(), 1u) << "a reply being written still waits";
  stuck->LetGo();  // the write fails: nothing after it can go out
  EXPECT_TRUE(Eventually([&] { return writer->HandledCalls() == 0 && writer->WaitingRefusals() == 0; }));
  writer->Close();
  threads.Wait();

  Fixture fx;
  ASSERT_TRUE(fx.writer->Start(fx.threads).ok());
  fx.writer->Open(answered = std::make_shared<grpctunnel::TunnelCall>(1, std::nullopt));
  ASSERT_TRUE(fx.writer->Push(Data(1, 3), answered).ok());
  ASSERT_TRUE(fx.writer->Push(Data(2, 3), refused = std::make_shared<grpctunnel::TunnelCall>(2, std::nullopt))
                  .ok());
  ASSERT_TRUE(fx.peer->Recv(30s).ok());
  ASSERT_TRUE(fx.peer->Recv(30s).ok());
  EXPECT_TRUE(Eventually([&] { return fx.writer->WaitingRefusals() == 0; }));
  EXPECT_EQ(fx.writer->HandledCalls(), 1u) << "its handler runs";
  fx.writer->HandlerReturned(answered);
  EXPECT_EQ(fx.writer->HandledCalls(), 0u);
}

// Takes a frame only when let: a peer that reads now and then.
class GatedTransport : public grpctunnel::FrameTransport {
 public:
  core::Result<rpc::Metadata> Header() override { return rpc::Metadata{}; }
  core::Status Send(const ServerToClient&) override {
    std::unique_lock lock(mu_);
    ++begun_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return taken_ < let_ || all_; });
    ++taken_;
    return {};
  }
  core::Status Recv(grpctunnel::v1::ClientToServer*) override { return rpc::EndOfStream(); }
  core::Status CloseSend() override { return {}; }

  void TakeOne() {
    std::lock_guard lock(mu_);
    ++let_;
    cv_.notify_all();
  }
  void TakeAll() {
    std::lock_guard lock(mu_);
    all_ = true;
    cv_.notify_all();
  }
  bool WaitForWrite(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return begun_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int begun_ = 0;
  int taken_ = 0;
  int let_ = 0;
  bool all_ = false;
};

// Room for refusals is waited for while the peer takes frames, and no longer than the stall limit after
// the last write began, whenever in the wait that was: a peer that takes a frame now and then, every
// other gap between them longer than the limit, takes nothing for the limit. The frames it takes here
// are no refusals, so that no refusal written tells the wait of them.
TEST(FrameWriter, RoomForRefusalsIsNotWaitedForOnceNoWriteHasBegunForTheStallLimit) {
  constexpr auto kLimit = 500ms;
  auto transport = std::make_shared<GatedTransport>();
  auto writer = std::make_shared<grpctunnel::FrameWriter>(transport);
  // Never called: the refused calls are wanted.
  writer->OnStall([&] { transport->TakeAll(); }, kLimit);
  core::ThreadGroup threads;
  ASSERT_TRUE(writer->Start(threads).ok());
  for (int id = 1; id <= 100; ++id) ASSERT_TRUE(writer->Push(Data(id, 1)).ok());
  constexpr std::size_t kRefusals = 10;
  for (std::size_t i = 0; i < kRefusals; ++i) {
    const auto id = static_cast<std::int64_t>(1000 + i);
    ASSERT_TRUE(writer->Push(Data(id, 1), std::make_shared<grpctunnel::TunnelCall>(id, std::nullopt)).ok());
  }
  ASSERT_TRUE(transport->WaitForWrite(30s));

  std::mutex mu;
  std::optional<core::Status> waited;
  const core::Clock::time_point since = core::Clock::now();
  std::thread reader([&] {
    core::Status st = writer->WaitForRefusalRoom(kRefusals, SIZE_MAX);
    std::lock_guard lock(mu);
    waited = st;
  });
  auto done = [&] {
    std::lock_guard lock(mu);
    return waited.has_value();
  };
  // Gaps of 1.6 and 0.4 limits, in turn, for eight limits.
  for (int k = 0; k < 8 && !done(); ++k) {
    std::this_thread::sleep_until(since + kLimit * k + kLimit * (k % 2 == 0 ? 2 : 8) / 10);
    if (!done()) transport->TakeOne();
  }
  EXPECT_TRUE(done()) << "the wait went on though the peer took no frame for longer than the stall limit";
  transport->TakeAll();
  reader.join();
  ASSERT_TRUE(waited.has_value());
  EXPECT_EQ(waited->message(), "too many refusals wait to be written: the peer takes no frames");
  writer->Close();
  threads.Wait();
}

// However a stalled write ends the tunnel, every thread of the writer ends: here the call ends (the
// read loop closes the writer) while the stuck write still holds frames queued behind it, and the
// write fails only afterwards.
TEST(FrameWriter, EveryThreadEndsAfterAStalledWriteEndedTheTunnel) {
  auto transport = std::make_shared<StuckTransport>();
  auto writer = std::make_shared<grpctunnel::FrameWriter>(transport);
  std::thread let_go;
  writer->OnStall(
      [&] {
        writer->Close();
        let_go = std::thread([&] {
          std::this_thread::sleep_for(100ms);
          transport->LetGo();
        });
      },
      50ms);
  core::ThreadGroup threads;
  ASSERT_TRUE(writer->Start(threads).ok());
  auto place = writer->Stage(Data(1, 3));  // frames of calls the peer has ended
  ASSERT_TRUE(place.ok());
  std::thread handler([&, place = *place] { (void)writer->WriteThrough(place); });
  ASSERT_TRUE(transport->WaitForWrite(30s));
  ASSERT_TRUE(writer->Push(Data(2, 3)).ok());  // waits behind the stuck write
  EXPECT_TRUE(Eventually([&] { return threads.running() == 0; })) << "a thread of the writer waits for good";

  handler.join();
  if (let_go.joinable()) let_go.join();
  writer->Close();  // wakes a writing thread left waiting, so that the test can end
  threads.Wait();
}

// A frame that the same writer follows at once may be held back for the next write; the last frame
// a writer writes never is, or it would wait for a write that does not come.
TEST(FrameWriter, OnlyAFrameThatAnotherFollowsAtOnceMayBeHeldBack) {
  using Writes = std::vector<std::string>;
  {  // a handler's reply with the window update owed before it; not started, so the handler writes
    auto t = std::make_shared<RecordingTransport>();
    auto writer = std::make_shared<grpctunnel::FrameWriter>(t);
    ASSERT_TRUE(writer->Defer(Window(1, 5)).ok());
    auto place = writer->Stage(Data(1, 3));
    ASSERT_TRUE(place.ok());
    ASSERT_TRUE(writer->WriteThrough(*place).ok());
    EXPECT_EQ(t->Follows(2), (Writes{"w+", "d"}));
    writer->Close();
  }
  {  // a reader about to wait writes the updates owed
    auto t = std::make_shared<RecordingTransport>();
    auto writer = std::make_shared<grpctunnel::FrameWriter>(t);
    ASSERT_TRUE(writer->Defer(Window(1, 5)).ok());
    ASSERT_TRUE(writer->Defer(Window(2, 5)).ok());
    ASSERT_TRUE(writer->WriteFlowFrames().ok());
    EXPECT_EQ(t->Follows(2), (Writes{"w+", "w"}));
    writer->Close();
  }
  {  // the writing thread, with frames queued before it starts
    auto t = std::make_shared<RecordingTransport>();
    auto writer = std::make_shared<grpctunnel::FrameWriter>(t);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer->Push(Data(i, 1)).ok());
    core::ThreadGroup threads;
    ASSERT_TRUE(writer->Start(threads).ok());
    EXPECT_EQ(t->Follows(3), (Writes{"d+", "d+", "d"}));
    writer->Close();
    threads.Wait();
  }
}

}  // namespace
