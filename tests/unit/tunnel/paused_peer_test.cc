// A peer that keeps its tunnel open but stops taking the robot's frames for a
// while. What the robot owes it waits as long as it takes; only once the peer
// has ended every call a stalled write is for does the write end the tunnel.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rpc/server_stream.h"
#include "tunnel_harness.h"

namespace tunnel_test {
namespace {

using Frames = std::vector<std::string>;

constexpr auto kStallLimit = 100ms;
// Long enough for a stalled write to have ended the tunnel many times over.
constexpr auto kPause = 10 * kStallLimit;

Harness::Options WithStallLimit() {
  Harness::Options opts;
  opts.server.stall_limit = kStallLimit;
  return opts;
}

// A StringValue of 39996 characters is 40000 bytes on the wire.
StringValue Big() { return Str(std::string(39996, 'b')); }

// The peer stops taking frames, and the robot's writing thread is left holding the replies of calls
// whose handlers have returned: behind a refusal it writes, or as the rest of a reply whose handler
// waited for credit. Nothing is cancelled. When the peer takes again, every reply arrives whole and
// the tunnel serves on.
TEST(PausedPeer, RepliesWaitForAPeerThatPausesWithNothingCancelled) {
  struct Case {
    const char* name;
    int revision;
    bool waits_for_credit;  // else unary calls queued behind a refusal
  };
  const Case cases[] = {
      {"unary replies behind a refusal, revision zero", 0, false},
      {"unary replies behind a refusal, revision one", 1, false},
      {"a reply that waited for the last of its credit", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(WithStallLimit());
    SetEchoBehaviour(h.service());
    std::atomic<int> returned{0};
    auto echo = h.service().unary;
    h.service().unary = [&, echo](const core::ContextPtr& ctx, const StringValue& req) {
      auto r = echo(ctx, req);
      ++returned;
      return r;
    };
    h.service().stream = [&](const std::string&, rpc::ServerStream& s) {
      core::Status st = s.SendMsg(Big());
      ++returned;
      return st;
    };
    h.Start();
    h.Sync();
    h.peer().StopTaking();

    std::vector<std::int64_t> ids;
    if (c.waits_for_credit) {
      ids = {1};
      h.Send(NewStream(1, "/test.Echo/Bidi", c.revision, /*window=*/20000));
      // The writing thread takes what the handler staged before it waited for credit.
      ASSERT_TRUE(h.peer().WaitForHeldWrite(30s));
      h.Send(WindowUpdate(1, 20000));
    } else {
      h.Send(NewStream(100, "/no.Such/Method", c.revision));
      ASSERT_TRUE(h.peer().WaitForHeldWrite(30s));
      ids = {1, 2, 3};
      for (std::int64_t id : ids) {
        h.Send(NewStream(id, "/test.Echo/Unary", c.revision));
        h.Send(Message(id, Str("hello")));
        h.Send(HalfClose(id));
      }
    }
    ASSERT_TRUE(Eventually([&] { return returned.load() == static_cast<int>(ids.size()); }));
    std::this_thread::sleep_for(kPause);
    EXPECT_FALSE(h.Served()) << "the tunnel ended while the peer paused";

    h.peer().TakeAgain();
    if (!c.waits_for_credit) {
      EXPECT_EQ(h.UntilClose(100).size(), 1u);
    }
    for (std::int64_t id : ids) {
      SCOPED_TRACE(id);
      if (c.waits_for_credit) {
        EXPECT_EQ(h.UntilClose(id), (Frames{"headers{}", "message 40000 16384", "more 3616", "more 16384",
                                            "more 3616", "close OK trailers{}"}));
      } else {
        EXPECT_EQ(h.UntilClose(id, true), (Frames{"headers{}", "message 7 7", "close OK trailers{}"}));
      }
    }
    EXPECT_TRUE(h.SyncOrEnd(30s)) << "the tunnel does not serve on";
  }
}

// The peer stops taking frames while calls have replies queued, and cancels them one by one: while
// one of them runs, the stalled write waits; once the peer has cancelled the last, it ends the
// tunnel.
TEST(PausedPeer, AStalledWriteEndsTheTunnelOnceThePeerEndedEveryCallItWritesFor) {
  Harness h(WithStallLimit());
  SetEchoBehaviour(h.service());
  h.Start();
  h.Sync();
  h.peer().StopTaking();
  h.Send(NewStream(100, "/no.Such/Method"));
  ASSERT_TRUE(h.peer().WaitForHeldWrite(30s));
  // Each call echoes its message, and reads on.
  for (std::int64_t id : {1, 2, 3}) {
    h.Send(NewStream(id, "/test.Echo/Bidi"));
    h.Send(Message(id, Str("hello")));
  }
  for (std::int64_t id : {1, 2}) h.Send(Cancel(id));
  std::this_thread::sleep_for(kPause);
  EXPECT_FALSE(h.Served()) << "the tunnel ended while a call ran";
  h.Send(Cancel(3));
  const grpctunnel::ReverseTunnelServer::ServeResult served = h.WaitServe(30s);
  EXPECT_TRUE(served.started);
  EXPECT_EQ(served.status.message(), "the peer took no frame while a finished call waited to write");
}

}  // namespace
}  // namespace tunnel_test
