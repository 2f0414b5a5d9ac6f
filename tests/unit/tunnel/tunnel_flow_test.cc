// Flow control, deadlines and cancellation of tunnelled calls, and the order
// of frames around a stream's end.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/event.h"
#include "rpc/errors.h"
#include "rpc/server_stream.h"
#include "tunnel_harness.h"

namespace tunnel_test {
namespace {

using Frames = std::vector<std::string>;

// A StringValue of 39996 characters is 40000 bytes on the wire.
const StringValue& Big() {
  static const StringValue v = Str(std::string(39996, 'b'));
  return v;
}

class Flow : public testing::Test {
 protected:
  void Start() {
    SetEchoBehaviour(h.service());
    h.Start();
  }
  Harness h;
};

TEST_F(Flow, ResponsesGoOutIn16384ByteChunks) {
  Start();
  h.service().unary = [](const core::ContextPtr&, const StringValue&) -> core::Result<StringValue> {
    return Big();
  };
  for (int revision : {0, 1}) {
    const std::int64_t id = revision + 1;
    h.Send(NewStream(id, "/test.Echo/Unary", revision, /*window=*/1u << 20));
    h.Send(Envelope(id, 0, ""));
    h.Send(HalfClose(id));
    EXPECT_EQ(h.UntilClose(id, true),
              (Frames{"headers{}", "message 40000 16384", "more 16384", "more 7232", "close OK trailers{}"}))
        << revision;
  }
}

TEST_F(Flow, ResponsesWaitForCredit) {
  Start();
  h.service().stream = [](const std::string&, rpc::ServerStream& s) { return s.SendMsg(Big()); };
  h.Send(NewStream(1, "/test.Echo/Bidi", 1, /*window=*/20000));
  EXPECT_EQ(Describe(*h.Next(1)), "headers{}");
  EXPECT_EQ(Describe(*h.Next(1)), "message 40000 16384");
  EXPECT_EQ(Describe(*h.Next(1)), "more 3616");
  EXPECT_EQ(h.Pending(1, 50ms), Frames{});
  h.Send(WindowUpdate(1, 0));  // ignored
  h.Send(WindowUpdate(1, 20000));
  EXPECT_EQ(h.UntilClose(1), (Frames{"more 16384", "more 3616", "close OK trailers{}"}));
}

TEST_F(Flow, ZeroWindowHoldsEvenAnEmptyMessage) {
  Start();
  h.service().stream = [](const std::string&, rpc::ServerStream& s) { return s.SendMsg(Str("")); };
  h.Send(NewStream(1, "/test.Echo/Bidi", 1, /*window=*/0));
  EXPECT_EQ(Describe(*h.Next(1)), "headers{}");
  EXPECT_EQ(h.Pending(1, 50ms), Frames{});
  h.Send(WindowUpdate(1, 1));
  EXPECT_EQ(h.UntilClose(1), (Frames{"message 0 0", "close OK trailers{}"}));
}

TEST_F(Flow, CreditSaturatesInsteadOfWrapping) {
  Start();
  h.service().stream = [](const std::string&, rpc::ServerStream& s) {
    StringValue go;
    if (core::Status st = s.RecvMsg(&go); !st.ok()) return st;
    return s.SendMsg(Big());
  };
  // Wrapped, 100 + 0xffffffff would leave 99 bytes.
  h.Send(NewStream(1, "/test.Echo/Bidi", 1, /*window=*/100));
  h.Send(WindowUpdate(1, 0xffffffffu));
  h.Send(WindowUpdate(1, 0xffffffffu));
  h.Send(Message(1, Str("go")));
  EXPECT_EQ(h.UntilClose(1, true),
            (Frames{"headers{}", "message 40000 16384", "more 16384", "more 7232", "close OK trailers{}"}));
}

std::vector<ClientToServer> BigRequest(std::int64_t id) {
  const std::string data = Serialized(Big());
  return {Envelope(id, 40000, data.substr(0, 16384)), More(id, data.substr(16384, 16384)),
          More(id, data.substr(32768))};
}

TEST_F(Flow, OneWindowUpdatePerChunkTaken) {
  Start();
  h.service().stream = [](const std::string&, rpc::ServerStream& s) {
    StringValue req;
    if (core::Status st = s.RecvMsg(&req); !st.ok()) return st;
    return s.SendMsg(Str(std::to_string(req.value().size())));
  };
  h.Send(NewStream(1, "/test.Echo/Bidi", 1));
  for (const auto& f : BigRequest(1)) h.Send(f);
  EXPECT_EQ(h.UntilClose(1), (Frames{"window 16384", "window 16384", "window 7232", "headers{}",
                                     "message 7 7", "close OK trailers{}"}));
}

TEST_F(Flow, NoWindowUpdatesOnceTheClientHalfClosed) {
  Start();
  core::Event release;
  h.service().stream = [&](const std::string&, rpc::ServerStream& s) {
    release.Wait();
    StringValue req;
    if (core::Status st = s.RecvMsg(&req); !st.ok()) return st;
    EXPECT_TRUE(s.RecvMsg(&req).error().Is(rpc::EndOfStream()));
    return s.SendMsg(Str(std::to_string(req.value().size())));
  };
  h.Send(NewStream(1, "/test.Echo/Bidi", 1));
  for (const auto& f : BigRequest(1)) h.Send(f);
  h.Send(HalfClose(1));
  h.Send(Message(1, Str("dropped after the half-close")));
  h.Sync();
  release.Notify();
  EXPECT_EQ(h.UntilClose(1), (Frames{"headers{}", "message 7 7", "close OK trailers{}"}));
}

TEST_F(Flow, RequestDataBeyondTheWindowFinishesTheStream) {
  Start();
  core::Event release, read_done;
  core::Status read;
  h.service().stream = [&](const std::string&, rpc::ServerStream& s) {
    release.Wait();
    StringValue req;
    core::Status st = s.RecvMsg(&req);
    read = st;
    read_done.Notify();
    return st;
  };
  h.Send(NewStream(1, "/test.Echo/Bidi", 1));
  h.Send(Envelope(1, 70000, std::string(40000, 'a')));
  h.Send(More(1, std::string(30000, 'a')));  // 25536 bytes are left
  EXPECT_EQ(h.UntilClose(1),
            (Frames{"headers{}", "close RESOURCE_EXHAUSTED \"flow control window exceeded\" trailers{}"}));
  release.Notify();
  ASSERT_TRUE(read_done.WaitFor(5s));
  EXPECT_EQ(read.message(), "context canceled");
}

TEST_F(Flow, RevisionZeroHoldsTheReadLoopUntilTheHandlerReads) {
  Start();
  core::Event release;
  h.service().stream = [&](const std::string&, rpc::ServerStream& s) {
    release.Wait();
    StringValue req;
    while (s.RecvMsg(&req).ok()) {
    }
    return core::Status();
  };
  h.Send(NewStream(1, "/test.Echo/Bidi", 0));
  h.Send(WindowUpdate(1, 5));  // no effect without flow control
  h.Send(Message(1, Str("one")));
  h.Send(Message(1, Str("two")));  // waits for the slot
  h.Send(NewStream(2, "no/such"));
  EXPECT_EQ(h.Pending(2, 50ms), Frames{});
  release.Notify();
  EXPECT_EQ(h.UntilClose(2), Frames{"close UNIMPLEMENTED \"no/such not implemented\""});
  h.Send(HalfClose(1));
  EXPECT_EQ(h.UntilClose(1), (Frames{"headers{}", "close OK trailers{}"}));
}

TEST_F(Flow, OversizedRequestMessagesAreNotCollected) {
  struct Case {
    std::uint32_t limit;  // 0: the default
    std::uint32_t size;
    std::string want;
  };
  const Case cases[] = {
      {0, 4194305,
       "close RESOURCE_EXHAUSTED \"serialized message is too large: 4194305 bytes > maximum 4194304 bytes\""},
      {0, 4294967295u,
       "close RESOURCE_EXHAUSTED \"serialized message is too large: 4294967295 bytes > maximum 4194304 "
       "bytes\""},
      {100, 101,
       "close RESOURCE_EXHAUSTED \"serialized message is too large: 101 bytes > maximum 100 bytes\""},
      {100, 100, "close OK"},
  };
  for (const auto& c : cases) {
    Harness::Options opts;
    if (c.limit != 0) opts.server.max_receive_message_size = c.limit;
    Harness hh(opts);
    SetEchoBehaviour(hh.service());
    hh.Start();
    hh.Send(NewStream(1, "/test.Echo/Unary", 1));
    const std::string body = Serialized(Str(std::string(98, 'x')));  // 100 bytes
    hh.Send(Envelope(1, c.size, body.substr(0, 10)));
    if (c.size == 100) hh.Send(More(1, body.substr(10)));
    hh.Send(HalfClose(1));
    auto frames = hh.UntilClose(1, true);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().substr(0, c.want.size()), c.want) << c.size;
  }
}

TEST_F(Flow, Deadlines) {
  Start();
  struct Seen {
    bool done = false;
    std::optional<core::Clock::duration> left;
  };
  std::mutex mu;
  Seen seen;
  h.service().stream = [&](const std::string&, rpc::ServerStream& s) -> core::Status {
    std::lock_guard lock(mu);
    seen.done = s.Context()->Done();
    auto d = s.Context()->Deadline();
    seen.left = d ? std::optional(*d - core::Clock::now()) : std::nullopt;
    return {};
  };
  struct Case {
    std::vector<std::string> values;
    bool done;
    std::optional<core::Clock::duration> at_least, at_most;
  };
  const Case cases[] = {
      {{"1H"}, false, 59min, 1h},
      {{"100m"}, false, 1ms, 100ms},
      {{"1S", "2S"}, false, 1s, 2s},
      {{"0S"}, true, std::nullopt, 0s},
      {{"-5S"}, true, std::nullopt, 0s},
      {{"10x"}, false, std::nullopt, std::nullopt},
      {{"9223372036854775807H"}, false, std::nullopt, std::nullopt},  // saturated: never
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    ++id;
    h.Send(NewStream(id, "/test.Echo/Bidi", 1, 65536, rpc::Metadata{{"grpc-timeout", c.values}}));
    h.UntilClose(id);
    std::lock_guard lock(mu);
    EXPECT_EQ(seen.done, c.done) << c.values.back();
    if (!c.at_most) {
      EXPECT_FALSE(seen.left.has_value()) << c.values.back();
      continue;
    }
    ASSERT_TRUE(seen.left.has_value()) << c.values.back();
    EXPECT_LE(*seen.left, *c.at_most) << c.values.back();
    if (c.at_least) {
      EXPECT_GE(*seen.left, *c.at_least) << c.values.back();
    }
  }
  // Only the lower-case key counts.
  h.Send(NewStream(99, "/test.Echo/Bidi", 1, 65536, rpc::Metadata{{"Grpc-Timeout", {"1S"}}}));
  h.UntilClose(99);
  std::lock_guard lock(mu);
  EXPECT_FALSE(seen.left.has_value());
}

TEST_F(Flow, ADeadlineEndsAWaitingRead) {
  Start();
  // A unary call whose client never half-closes waits until the deadline.
  const auto start = core::Clock::now();
  h.Send(NewStream(1, "/test.Echo/Unary", 1, 65536, rpc::Metadata{{"grpc-timeout", {"50m"}}}));
  h.Send(Message(1, Str("hello")));
  EXPECT_EQ(h.UntilClose(1, true),
            (Frames{"headers{}", "close UNKNOWN \"context deadline exceeded\" trailers{}"}));
  EXPECT_GE(core::Clock::now() - start, 50ms);

  core::Status read;
  h.service().stream = [&](const std::string&, rpc::ServerStream& s) -> core::Status {
    StringValue v;
    read = s.RecvMsg(&v);
    return {};
  };
  h.Send(NewStream(2, "/test.Echo/Bidi", 0, 0, rpc::Metadata{{"grpc-timeout", {"20m"}}}));
  EXPECT_EQ(h.UntilClose(2), (Frames{"headers{}", "close OK trailers{}"}));
  EXPECT_TRUE(read.error().Is(core::DeadlineExceeded()));
}

TEST_F(Flow, CancelEndsTheCallAtOnce) {
  Start();
  std::atomic<int> ended{0};
  core::Status read, sent;
  h.service().stream = [&](const std::string& method, rpc::ServerStream& s) -> core::Status {
    if (method == "Bidi") {
      StringValue v;
      read = s.RecvMsg(&v);
    } else {
      sent = s.SendMsg(Big());  // waits for credit that never comes
    }
    ended++;
    return {};
  };
  h.Send(NewStream(1, "/test.Echo/Bidi", 1));
  h.Send(NewStream(2, "/test.Echo/ServerStream", 1, /*window=*/0));
  EXPECT_EQ(Describe(*h.Next(2)), "headers{}");
  h.Send(Cancel(1));
  h.Send(Cancel(2));
  EXPECT_EQ(h.UntilClose(1), (Frames{"headers{}", "close UNKNOWN \"context canceled\" trailers{}"}));
  EXPECT_EQ(h.UntilClose(2), (Frames{"close UNKNOWN \"context canceled\" trailers{}"}));
  for (int i = 0; i < 500 && ended.load() < 2; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(read.message(), "context canceled");
  EXPECT_EQ(sent.message(), "context canceled");
  // A second cancel or half-close of the ended stream changes nothing.
  h.Send(Cancel(1));
  h.Send(HalfClose(1));
  h.Sync();
  EXPECT_EQ(h.Pending(1, 0ms), Frames{});
}

TEST_F(Flow, NothingOfAStreamFollowsItsCloseFrame) {
  Start();
  core::Event handler_done;
  core::Status sent, header, trailer;
  h.service().stream = [&](const std::string&, rpc::ServerStream& s) -> core::Status {
    s.Context()->Wait();  // finished by the peer's cancel
    sent = s.SendMsg(Str("late"));
    header = s.SendHeader({{"late", {"1"}}});
    trailer = rpc::SetTrailer(s.Context(), {{"late", {"1"}}});
    s.SetTrailer({{"late", {"2"}}});  // ignored
    handler_done.Notify();
    return core::Error::Plain("late failure");  // the call has already ended
  };
  h.Send(NewStream(1, "/test.Echo/Bidi", 1));
  h.Send(Cancel(1));
  EXPECT_EQ(h.UntilClose(1), (Frames{"headers{}", "close UNKNOWN \"context canceled\" trailers{}"}));
  ASSERT_TRUE(handler_done.WaitFor(5s));
  EXPECT_EQ(sent.message(), "context canceled");
  EXPECT_EQ(header.message(), "already sent headers");
  EXPECT_EQ(trailer.message(), "already finished");
  h.Sync();
  EXPECT_EQ(h.Pending(1, 20ms), Frames{});
}

TEST_F(Flow, AReusedIdFollowsTheCloseFrameOfItsPredecessor) {
  Start();
  const std::string hello = "message 7 7";
  for (int round = 0; round < 50; ++round) {
    // The peer cancels and reuses the id without waiting for the close frame.
    h.Send(NewStream(7, "/test.Echo/Bidi", 1));
    h.Send(Message(7, Str("hello")));
    h.Send(Cancel(7));
    h.Send(NewStream(7, "/test.Echo/Bidi", 1));
    h.Send(Message(7, Str("hello")));
    h.Send(HalfClose(7));
    Frames first = h.UntilClose(7, true);
    Frames second = h.UntilClose(7, true);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), "close UNKNOWN \"context canceled\" trailers{}") << round;
    EXPECT_LE(std::count(first.begin(), first.end(), "headers{}"), 1) << round;
    EXPECT_EQ(second, (Frames{"headers{}", hello, "close OK trailers{}"})) << round;
  }
}

TEST_F(Flow, AnIdIsFreeOnceItsCloseFrameArrives) {
  Start();
  for (int round = 0; round < 200; ++round) {
    h.Send(NewStream(3, "/test.Echo/Unary", round % 2));
    h.Send(Message(3, Str("hello")));
    h.Send(HalfClose(3));
    ASSERT_EQ(h.UntilClose(3, true), (Frames{"headers{}", "message 7 7", "close OK trailers{}"})) << round;
  }
  h.peer().End();
  auto result = h.WaitServe();
  EXPECT_TRUE(result.status.ok()) << result.status.message();
}

}  // namespace
}  // namespace tunnel_test
