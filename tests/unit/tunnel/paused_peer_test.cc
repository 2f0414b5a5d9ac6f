// A peer that keeps its tunnel open but stops taking the robot's frames for a
// while. A call it opened (answered, refused or still running) is wanted until
// it cancels the call or the call's deadline passes, whether or not its handler
// has returned: what the robot owes it waits as long as it takes. Only once the
// peer wants nothing does a stalled write end the tunnel.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "proc_stats.h"
#include "rpc/server_stream.h"
#include "tunnel_harness.h"

namespace tunnel_test {
namespace {

using Frames = std::vector<std::string>;

// Long enough that a writer descheduled on a loaded machine in the middle of the settings frame (the
// only frame of no call) does not pass for a stalled one.
constexpr auto kStallLimit = 500ms;
// Long enough for a stalled write to have ended the tunnel several times over.
constexpr auto kPause = 4 * kStallLimit;
constexpr char kStalled[] = "the peer took no frame while a finished call waited to write";
const Frames kEchoed = {"headers{}", "message 7 7", "close OK trailers{}"};
// The reply to Paused::Unary's empty request.
const Frames kAnswered = {"headers{}", "message 0 0", "close OK trailers{}"};

// A StringValue of 39996 characters is 40000 bytes on the wire.
StringValue Big() { return Str(std::string(39996, 'b')); }

rpc::Metadata Timeout(const std::string& value) { return {{"grpc-timeout", {value}}}; }

// A tunnel whose peer has stopped taking frames. Unary calls echo; Bidi echoes every message;
// ServerStream sends as many 40000-byte messages as its request says. `returned` counts handlers that
// have returned.
class Paused {
 public:
  Paused() : h_(Options()) {
    SetEchoBehaviour(h_.service());
    auto echo = h_.service().unary;
    h_.service().unary = [this, echo](const core::ContextPtr& ctx, const StringValue& req) {
      ++entered;
      auto r = echo(ctx, req);
      ++returned;
      return r;
    };
    auto stream = h_.service().stream;
    h_.service().stream = [this, stream](const std::string& method, rpc::ServerStream& s) {
      core::Status st;
      if (method == "ServerStream") {
        StringValue req;
        st = s.RecvMsg(&req);
        for (int i = 0; st.ok() && i < std::stoi(req.value()); ++i) st = s.SendMsg(Big());
      } else if (method == "ClientStream") {
        st = s.SendMsg(Big());  // a reply that waits for credit, asking for nothing
      } else {
        st = stream(method, s);
      }
      ++returned;
      return st;
    };
    h_.Start();
    h_.Sync();
    h_.peer().StopTaking();
  }

  Harness& h() { return h_; }

  // A unary call with an empty request: under revision one a request with data is given credit back,
  // and the first write once the peer stopped taking could be that window update, which would hold
  // the handler in its read instead of in its reply.
  void Unary(std::int64_t id, int revision, const std::optional<rpc::Metadata>& md = std::nullopt) {
    h_.Send(NewStream(id, "/test.Echo/Unary", revision, 65536, md));
    h_.Send(Message(id, Str("")));
    h_.Send(HalfClose(id));
  }
  // Opens a call of a method that does not exist: its refusal is the next write.
  void Refused(std::int64_t id, int revision, const std::optional<rpc::Metadata>& md = std::nullopt) {
    h_.Send(NewStream(id, "/no.Such/Method", revision, 65536, md));
  }
  // The first frame written once the peer stopped taking is held: what follows queues behind it.
  void WaitForTheHeldWrite() { ASSERT_TRUE(h_.peer().WaitForHeldWrite(30s)); }
  // Unary calls 1, 2 and 3: the reply of the first is the held write, the others queue behind it.
  // Waits for their handlers to return unless `deadline` is given: the deadline may pass first on a
  // loaded machine, and the call end with its status instead.
  void ThreeUnary(int revision, const std::optional<std::string>& deadline = std::nullopt) {
    std::optional<rpc::Metadata> md;
    if (deadline) md = Timeout(*deadline);
    Unary(1, revision, md);
    WaitForTheHeldWrite();
    for (std::int64_t id : {2, 3}) Unary(id, revision, md);
    if (!deadline) WaitForReturned(3);
  }
  void WaitForReturned(int n) {
    ASSERT_TRUE(Eventually([&] { return returned.load() == n; })) << returned.load() << " of " << n;
  }
  void Cancel(std::initializer_list<std::int64_t> ids) {
    for (std::int64_t id : ids) h_.Send(tunnel_test::Cancel(id));
  }

  std::atomic<int> entered{0};  // unary handlers only
  std::atomic<int> returned{0};

 private:
  static Harness::Options Options() {
    Harness::Options opts;
    opts.server.stall_limit = kStallLimit;
    return opts;
  }
  Harness h_;
};

// Stalls of a peer that only pauses, cancelling nothing: the write the peer does not take holds up
// the replies of calls whose handlers have returned, refusals, or the rest of a reply waiting for
// credit. The tunnel is kept however long the pause, and once the peer takes again every reply
// arrives whole and the tunnel serves on.
TEST(PausedPeer, RepliesWaitForAPeerThatPausesWithNothingGivenUp) {
  struct Case {
    const char* name;
    // Opens the calls once the peer stopped taking; returns once their handlers are where the stall
    // finds them.
    std::function<void(Paused&)> open;
    // Once the peer takes again: every reply, whole.
    std::function<void(Paused&)> take;
  };
  auto unary_after_refusal = [](int revision) {
    return [revision](Paused& p) {
      p.Refused(100, revision);
      p.WaitForTheHeldWrite();
      for (std::int64_t id : {1, 2, 3}) p.Unary(id, revision);
      p.WaitForReturned(3);
    };
  };
  auto unary_after_unary = [](int revision) { return [revision](Paused& p) { p.ThreeUnary(revision); }; };
  auto refusal_and_replies = [](Paused& p) {
    EXPECT_EQ(p.h().UntilClose(100).size(), 1u);
    for (std::int64_t id : {1, 2, 3}) EXPECT_EQ(p.h().UntilClose(id, true), kAnswered) << id;
  };
  auto replies = [](Paused& p) {
    for (std::int64_t id : {1, 2, 3}) EXPECT_EQ(p.h().UntilClose(id, true), kAnswered) << id;
  };
  const Case cases[] = {
      {"unary replies behind a refusal, revision zero", unary_after_refusal(0), refusal_and_replies},
      {"unary replies behind a refusal, revision one", unary_after_refusal(1), refusal_and_replies},
      {"unary replies behind another call's reply, revision zero", unary_after_unary(0), replies},
      {"unary replies behind another call's reply, revision one", unary_after_unary(1), replies},
      {"unary replies whose deadline is an hour away",
       [](Paused& p) {
         p.ThreeUnary(1, "1H");
         p.WaitForReturned(3);
       },
       replies},
      {"a reply that waited for the last of its credit",
       [](Paused& p) {
         p.h().Send(NewStream(1, "/test.Echo/ClientStream", 1, /*window=*/20000));
         // The writing thread takes what the handler staged before it waited for credit.
         p.WaitForTheHeldWrite();
         p.h().Send(WindowUpdate(1, 20000));
         p.WaitForReturned(1);
       },
       [](Paused& p) {
         EXPECT_EQ(p.h().UntilClose(1), (Frames{"headers{}", "message 40000 16384", "more 3616", "more 16384",
                                                 "more 3616", "close OK trailers{}"}));
       }},
      {"a refusal as the stuck write while another call runs with nothing queued",
       [](Paused& p) {
         p.h().Send(NewStream(1, "/test.Echo/Bidi", 1));
         p.Refused(100, 1);
         p.WaitForTheHeldWrite();
       },
       [](Paused& p) {
         EXPECT_EQ(p.h().UntilClose(100).size(), 1u);
         p.h().Send(Message(1, Str("hello")));
         p.h().Send(HalfClose(1));
         EXPECT_EQ(p.h().UntilClose(1, true), kEchoed);
       }},
      // A refused call, as it never enters the table of open streams, is the earlier call whose id a
      // new one can take while its frame waits, whatever the timing.
      {"a reply on the id of an earlier call whose refusal waits",
       [](Paused& p) {
         p.Refused(100, 1);
         p.WaitForTheHeldWrite();
         p.Refused(1, 1);
         p.Unary(1, 1);
         p.WaitForReturned(1);
       },
       [](Paused& p) {
         EXPECT_EQ(p.h().UntilClose(100).size(), 1u);
         EXPECT_EQ(p.h().UntilClose(1).size(), 1u);
         EXPECT_EQ(p.h().UntilClose(1, true), kAnswered);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Paused p;
    c.open(p);
    if (testing::Test::HasFatalFailure()) return;
    std::this_thread::sleep_for(kPause);
    EXPECT_FALSE(p.h().Served()) << "the tunnel ended while the peer paused";
    p.h().peer().TakeAgain();
    c.take(p);
    EXPECT_TRUE(p.h().SyncOrEnd(30s)) << "the tunnel does not serve on";
  }
}

// Stalls of a peer that gave up on every call, by cancelling it (before or after its handler
// returned) or letting its deadline pass: once it wants nothing more, the stalled write ends the
// tunnel. Calls it still wants keep the tunnel until it gives up on them too.
TEST(PausedPeer, AStalledWriteEndsTheTunnelOnceThePeerGaveUpOnEveryCall) {
  struct Case {
    const char* name;
    std::function<void(Paused&)> open;
    // Gives up on what is still wanted after `open`; none when `open` gave up on everything.
    std::function<void(Paused&)> give_up;
  };
  auto unary_cancelled_after_return = [](int revision) {
    return [revision](Paused& p) {
      p.ThreeUnary(revision);
      p.Cancel({1, 2, 3});
    };
  };
  const Case cases[] = {
      {"unary replies cancelled after their handlers returned, revision zero", unary_cancelled_after_return(0),
       nullptr},
      {"unary replies cancelled after their handlers returned, revision one", unary_cancelled_after_return(1),
       nullptr},
      {"unary replies whose deadline passed, nothing cancelled",
       [](Paused& p) { p.ThreeUnary(1, "1S"); },
       nullptr},
      {"a refusal and unary replies behind it, all cancelled",
       [](Paused& p) {
         p.Refused(100, 1);
         p.WaitForTheHeldWrite();
         for (std::int64_t id : {1, 2, 3}) p.Unary(id, 1);
         p.WaitForReturned(3);
         p.Cancel({100, 1, 2, 3});
       },
       nullptr},
      {"a refusal whose deadline passed", [](Paused& p) {
         p.Refused(100, 0, Timeout("100m"));
         p.WaitForTheHeldWrite();
       },
       nullptr},
      {"running calls cancelled one by one",
       [](Paused& p) {
         p.Refused(100, 1);
         p.WaitForTheHeldWrite();
         // Each call echoes its message, and reads on.
         for (std::int64_t id : {1, 2, 3}) {
           p.h().Send(NewStream(id, "/test.Echo/Bidi", 1));
           p.h().Send(Message(id, Str("hello")));
         }
         p.Cancel({100, 1, 2});
       },
       [](Paused& p) { p.Cancel({3}); }},
      {"a reply larger than the room, its handler waiting for it, cancelled",
       [](Paused& p) {
         p.h().Send(NewStream(1, "/test.Echo/ServerStream", 0));
         p.h().Send(Message(1, Str("10")));
         p.h().Send(HalfClose(1));
         p.WaitForTheHeldWrite();
       },
       [](Paused& p) {
         p.Cancel({1});
         p.WaitForReturned(1);
       }},
      {"a call on the id of an earlier call whose refusal waits, cancelled",
       [](Paused& p) {
         p.Refused(100, 1, Timeout("100m"));
         p.WaitForTheHeldWrite();
         p.Refused(1, 1);
         p.h().Send(NewStream(1, "/test.Echo/Bidi", 1));  // runs on, reading
       },
       [](Paused& p) { p.Cancel({1}); }},
      // The half-close queues behind the stuck write, a frame of no call; Stop waits for the tunnel.
      {"a reply cancelled after its handler returned, the server stopping",
       [](Paused& p) {
         p.Unary(1, 1);
         p.WaitForTheHeldWrite();
         p.WaitForReturned(1);
         p.Cancel({1});
         p.h().server().Stop();
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Paused p;
    c.open(p);
    if (testing::Test::HasFatalFailure()) return;
    if (c.give_up) {
      std::this_thread::sleep_for(kPause);
      EXPECT_FALSE(p.h().Served()) << "the tunnel ended while the peer still wanted a call";
      c.give_up(p);
    }
    const grpctunnel::ReverseTunnelServer::ServeResult served = p.h().WaitServe(30s);
    EXPECT_TRUE(served.started);
    EXPECT_EQ(served.status.message(), kStalled);
  }
}

// However many calls a peer that takes nothing opens without cancelling them, what the tunnel holds
// stays bounded: calls whose replies wait keep their places under the bound, so no more handlers
// run than it allows, and once 1000 refusals wait unread the read loop waits for the writer, which
// takes nothing: the tunnel ends.
TEST(PausedPeer, CallsOfAPeerThatTakesNothingPileUpNoFurther) {
  Paused p;
  p.Unary(1, 1);
  p.WaitForTheHeldWrite();
  constexpr std::int64_t kCalls = 20000;
  for (std::int64_t id = 2; id <= kCalls && !p.h().Served(); ++id) p.Unary(id, 1);
  const grpctunnel::ReverseTunnelServer::ServeResult served = p.h().WaitServe(60s);
  EXPECT_EQ(served.status.code(), core::Code::kResourceExhausted);
  EXPECT_EQ(served.status.message(), "too many refusals wait to be written: the peer takes no frames");
  // No handler starts once the tunnel is over; one that had not got its request by then never asks
  // the service.
  EXPECT_TRUE(Eventually([&] { return p.returned.load() == p.entered.load(); }));
  EXPECT_LE(p.entered.load(), static_cast<int>(grpctunnel::kDefaultMaxStreams)) << "handlers beyond the bound ran";
}

// Refusals a peer takes, at once or after a pause far shorter than the stall limit, are no pile-up of
// a peer that takes nothing: a burst of calls refused faster than the writer writes them keeps the
// tunnel, and every refusal arrives.
TEST(PausedPeer, RefusalsThatThePeerTakesDoNotEndTheTunnel) {
  struct Case {
    const char* name;
    bool pause;  // the peer takes nothing while the calls are read
    int calls;
  };
  const Case cases[] = {
      {"a burst of refused calls, the peer taking every frame", false, 5000},
      {"refused calls opened during a short pause", true, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;  // the stall limit of the product
    h.Start();
    h.Sync();
    if (c.pause) h.peer().StopTaking();
    for (std::int64_t id = 1; id <= c.calls; ++id) h.Send(NewStream(id, "/no.Such/Method"));
    if (c.pause) {
      // Until the read loop has taken them, or for well under the stall limit.
      const auto until = core::Clock::now() + 2s;
      while (h.peer().unread() != 0 && !h.Served() && core::Clock::now() < until) {
        std::this_thread::sleep_for(1ms);
      }
      h.peer().TakeAgain();
    }
    ASSERT_TRUE(h.SyncOrEnd(60s)) << "the tunnel ended: "
                                  << (h.Served() ? h.WaitServe().status.message() : std::string("not yet"));
    for (std::int64_t id = 1; id <= c.calls; ++id) ASSERT_EQ(h.UntilClose(id).size(), 1u) << id;
  }
}

// A stall limit as long as the clock can count is one that never comes: a peer that pauses while more
// refusals pile up than may wait unwritten holds back the read loop for as long as it pauses, and
// keeps its tunnel.
TEST(PausedPeer, RefusalsBeyondTheirBoundWaitForAPausedPeerWhenTheStallLimitNeverComes) {
  Harness::Options opts;
  opts.server.stall_limit = core::Clock::duration::max();
  Harness h(opts);
  h.Start();
  h.Sync();
  h.peer().StopTaking();
  const auto calls = static_cast<std::int64_t>(grpctunnel::kMaxWaitingRefusals) + 1;
  for (std::int64_t id = 1; id <= calls; ++id) h.Send(NewStream(id, "/no.Such/Method"));
  // The read loop has taken the last call: it waits for room for its refusal while the peer pauses.
  ASSERT_TRUE(Eventually([&] { return h.peer().unread() == 0 || h.Served(); }));
  std::this_thread::sleep_for(kPause);
  EXPECT_FALSE(h.Served()) << "the tunnel ended while the peer paused";
  h.peer().TakeAgain();
  ASSERT_TRUE(h.SyncOrEnd(30s)) << "the tunnel does not serve on";
  for (std::int64_t id = 1; id <= calls; ++id) ASSERT_EQ(h.UntilClose(id).size(), 1u) << id;
}

// A handler that reads while another call's write is stuck gives the peer credit for each message it
// takes. Those window updates wait behind the stuck write, and must not pile up without end: a peer
// that sends on, within the credit it was given or beyond it (it need not wait for credit it knows
// the robot grants), gets a few frames of credit per stream however many messages it sends.
TEST(PausedPeer, WindowUpdatesOwedToAPeerThatTakesNothingPileUpNoFurther) {
  Harness::Options opts;
  opts.server.stall_limit = kStallLimit;
  Harness h(opts);
  SetEchoBehaviour(h.service());
  std::atomic<int> read{0};
  h.service().stream = [&](const std::string&, rpc::ServerStream& s) {
    StringValue msg;
    while (s.RecvMsg(&msg).ok()) ++read;
    return core::Status{};
  };
  h.Start();
  h.Sync();
  h.peer().StopTaking();
  h.Send(NewStream(1, "/test.Echo/Unary"));
  h.Send(Message(1, Str("hello")));
  h.Send(HalfClose(1));
  ASSERT_TRUE(h.peer().WaitForHeldWrite(30s));
  constexpr int kMessages = 20000;  // 3 bytes each: all of them within the first window
  h.Send(NewStream(2, "/test.Echo/ClientStream"));
  for (int i = 0; i < kMessages; ++i) h.Send(Message(2, Str("x")));
  ASSERT_TRUE(Eventually([&] { return read.load() == kMessages; }, 60s)) << read.load();
  h.peer().TakeAgain();
  h.Send(HalfClose(2));
  int updates = 0, credit = 0;
  for (const std::string& frame : h.UntilClose(2)) {
    if (frame.rfind("window ", 0) != 0) continue;
    ++updates;
    credit += std::stoi(frame.substr(7));
  }
  EXPECT_EQ(credit, 3 * kMessages) << "the credit given back";
  EXPECT_LE(updates, 64) << "window updates queued for one stream";
  EXPECT_EQ(h.UntilClose(1, true), kEchoed);
}

// The refusals a stalled tunnel holds are bounded in bytes, not only in number: a refusal's text
// repeats the method name the peer sent, which may be as long as a frame.
TEST(PausedPeer, RefusalsOfLongMethodNamesHoldLittle) {
  Paused p;
  p.Unary(1, 1);  // its reply is the stuck write: the tunnel is owed it
  p.WaitForTheHeldWrite();
  const std::string method = "/no.Such/" + std::string(64 * 1024, 'm');
  const long long before = testsupport::HeapInUse();
  long long most = 0;
  // One at a time, so that what is held is the robot's, not frames the read loop has yet to take.
  for (std::int64_t id = 2;
       id < static_cast<std::int64_t>(grpctunnel::kMaxWaitingRefusals) && !p.h().Served(); ++id) {
    p.h().Send(NewStream(id, method));
    ASSERT_TRUE(Eventually([&] { return p.h().peer().unread() == 0 || p.h().Served(); }));
    most = std::max(most, testsupport::HeapInUse() - before);
  }
  EXPECT_LT(most, 16ll << 20) << "bytes held by refusals";
}

// However a stalled tunnel ends up holding a call (its reply waits, it was cancelled while running or
// after its handler returned, refused, past its deadline, its id taken again), once the peer takes
// again and everything is written, every place under the bound is free again.
TEST(PausedPeer, EveryPlaceUnderTheBoundIsFreeAgainOnceTheWritesAreDone) {
  constexpr int kLimit = 3;
  Harness::Options opts;
  opts.server.stall_limit = kStallLimit;
  opts.server.max_streams = kLimit;
  Harness h(opts);
  SetEchoBehaviour(h.service());
  h.Start();
  h.Sync();
  for (int revision : {0, 1}) {
    SCOPED_TRACE(revision);
    const std::int64_t base = 100 * (revision + 1);
    h.peer().StopTaking();
    auto unary = [&](std::int64_t id, const std::optional<rpc::Metadata>& md = std::nullopt) {
      h.Send(NewStream(id, "/test.Echo/Unary", revision, 65536, md));
      h.Send(Message(id, Str("hello")));
      h.Send(HalfClose(id));
    };
    unary(base + 1);
    ASSERT_TRUE(h.peer().WaitForHeldWrite(30s));
    unary(base + 2, Timeout("1m"));
    h.Send(NewStream(base + 3, "/test.Echo/Bidi", revision));
    h.Send(NewStream(base + 4, "/no.Such/Method", revision));
    h.Send(NewStream(base + 5, "/test.Echo/Unary", 7));
    h.Send(Cancel(base + 3));
    h.Send(Cancel(base + 1));
    unary(base + 1);
    std::this_thread::sleep_for(kStallLimit / 2);
    h.peer().TakeAgain();
    ASSERT_TRUE(h.SyncOrEnd(30s));
  }
  // As many calls as the bound allows run at once, once the handlers above have returned; one more
  // is too many.
  std::int64_t id = 1000;
  const auto until = core::Clock::now() + 30s;
  for (int running = 0; running < kLimit; ++id) {
    ASSERT_LT(core::Clock::now(), until) << "a place under the bound stays taken";
    h.Send(NewStream(id, "/test.Echo/Bidi"));
    h.Send(Message(id, Str("hello")));
    std::optional<ServerToClient> first;
    do first = h.Next(id);
    while (first && first->has_window_update());
    ASSERT_TRUE(first.has_value());
    if (first->has_response_headers()) {
      ++running;
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  h.Send(NewStream(id, "/test.Echo/Bidi"));
  EXPECT_EQ(h.UntilClose(id),
            (Frames{"close RESOURCE_EXHAUSTED \"too many streams on this tunnel (limit 3)\""}));
}

}  // namespace
}  // namespace tunnel_test
