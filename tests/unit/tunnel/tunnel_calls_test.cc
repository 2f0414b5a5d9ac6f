// Calls over the tunnel: the four kinds of methods, refusals, headers and
// trailers, message reassembly and its protocol violations.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/event.h"
#include "proc_stats.h"
#include "rpc/errors.h"
#include "rpc/server_stream.h"
#include "tunnel_harness.h"

namespace tunnel_test {
namespace {

using Frames = std::vector<std::string>;

// "hello" as a StringValue is 7 bytes on the wire.
constexpr char kHello[] = "message 7 7";

class Calls : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    SetEchoBehaviour(h.service());
    h.Start();
  }
  int revision() const { return GetParam(); }
  Harness h;
};

TEST_P(Calls, EachKindOfMethod) {
  struct Case {
    const char* name;
    const char* method;
    std::vector<std::string> requests;
    Frames want;
  };
  const Case cases[] = {
      {"unary", "/test.Echo/Unary", {"hello"}, {"headers{}", kHello, "close OK trailers{}"}},
      {"unary error status",
       "/test.Echo/Unary",
       {"fail"},
       {"headers{}", "close NOT_FOUND \"no such thing\" trailers{}"}},
      {"unary plain error",
       "/test.Echo/Unary",
       {"plain"},
       {"headers{}", "close UNKNOWN \"plain trouble\" trailers{}"}},
      {"unary without a request", "/test.Echo/Unary", {}, {"headers{}", "close UNKNOWN \"EOF\" trailers{}"}},
      {"server streaming",
       "test.Echo/ServerStream",
       {"3"},
       {"headers{}", "message 8 8", "message 8 8", "message 8 8", "close OK trailers{}"}},
      {"server streaming, none", "test.Echo/ServerStream", {"0"}, {"headers{}", "close OK trailers{}"}},
      {"client streaming",
       "/test.Echo/ClientStream",
       {"ab", "cd", "ef"},
       {"headers{}", "message 8 8", "close OK trailers{}"}},
      {"client streaming, none",
       "/test.Echo/ClientStream",
       {},
       {"headers{}", "message 0 0", "close OK trailers{}"}},
      {"bidi", "/test.Echo/Bidi", {"hello", "hello"}, {"headers{}", kHello, kHello, "close OK trailers{}"}},
      {"bidi, none", "/test.Echo/Bidi", {}, {"headers{}", "close OK trailers{}"}},
  };
  std::int64_t id = 100;
  for (const auto& c : cases) {
    ++id;
    h.Send(NewStream(id, c.method, revision()));
    for (const auto& r : c.requests) h.Send(Message(id, Str(r)));
    h.Send(HalfClose(id));
    EXPECT_EQ(h.UntilClose(id, /*skip_window_updates=*/true), c.want) << c.name;
  }
}

TEST_P(Calls, BidiAnswersBeforeTheClientHalfCloses) {
  h.Send(NewStream(1, "/test.Echo/Bidi", revision()));
  h.Send(Message(1, Str("hello")));
  // Under revision one the credit of the request comes back in between.
  auto next = [&] {
    auto f = h.Next(1);
    while (f && f->has_window_update()) f = h.Next(1);
    return f ? Describe(*f) : "<timeout>";
  };
  EXPECT_EQ(next(), "headers{}");
  EXPECT_EQ(next(), kHello);
  h.Send(Message(1, Str("hello")));
  h.Send(HalfClose(1));
  EXPECT_EQ(h.UntilClose(1, true), (Frames{kHello, "close OK trailers{}"}));
}

TEST_P(Calls, RefusalsAreOneCloseFrameAndTheTunnelGoesOn) {
  struct Case {
    std::string method;
    int revision;
    std::string want;
  };
  const Case cases[] = {
      {"/a/b/c", 1, "close UNIMPLEMENTED \"a/b/c not implemented\""},
      {"test.Echo/Nope", 1, "close UNIMPLEMENTED \"test.Echo/Nope not implemented\""},
      {"/test.Echo/Unary/x", 1, "close UNIMPLEMENTED \"test.Echo/Unary/x not implemented\""},
      {"/test.Echo/unary", 1, "close UNIMPLEMENTED \"test.Echo/unary not implemented\""},
      {"noslash", 1, "close INVALID_ARGUMENT \"noslash is not a well-formed method name\""},
      {"/noslash", 0, "close INVALID_ARGUMENT \"noslash is not a well-formed method name\""},
      {"", 1, "close INVALID_ARGUMENT \" is not a well-formed method name\""},
      {"/", 1, "close INVALID_ARGUMENT \" is not a well-formed method name\""},
      {"/test.Echo/Unary", 2, "close UNAVAILABLE \"server does not support protocol revision 2\""},
      {"/test.Echo/Unary", -1, "close UNAVAILABLE \"server does not support protocol revision -1\""},
      // The revision is checked before the name.
      {"noslash", 7, "close UNAVAILABLE \"server does not support protocol revision 7\""},
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    ++id;
    h.Send(NewStream(id, c.method, c.revision));
    EXPECT_EQ(h.UntilClose(id), Frames{c.want}) << c.method;
  }
  h.Sync();
  for (std::int64_t i = 1; i <= id; ++i) EXPECT_EQ(h.Pending(i, 0ms), Frames{}) << i;
  // Frames for a refused id are dropped, and the id is free again.
  h.Send(Message(1, Str("hello")));
  h.Send(HalfClose(1));
  h.Send(NewStream(1, "/test.Echo/Unary", revision()));
  h.Send(Message(1, Str("hello")));
  h.Send(HalfClose(1));
  EXPECT_EQ(h.UntilClose(1, true), (Frames{"headers{}", kHello, "close OK trailers{}"}));
}

TEST_P(Calls, MethodPathWithOrWithoutLeadingSlash) {
  std::vector<std::string> seen;
  std::mutex mu;
  h.service().stream = [&](const std::string&, rpc::ServerStream& s) -> core::Status {
    std::lock_guard lock(mu);
    seen.push_back(rpc::Method(s.Context()).value_or("<none>"));
    return {};
  };
  h.Send(NewStream(1, "/test.Echo/Bidi", revision()));
  h.Send(NewStream(2, "test.Echo/Bidi", revision()));
  EXPECT_EQ(h.UntilClose(1), (Frames{"headers{}", "close OK trailers{}"}));
  EXPECT_EQ(h.UntilClose(2), (Frames{"headers{}", "close OK trailers{}"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"test.Echo/Bidi", "test.Echo/Bidi"}));
}

TEST_P(Calls, EmptyAndFragmentedRequestMessages) {
  struct Case {
    const char* name;
    std::vector<ClientToServer> frames;
    Frames want;
  };
  const std::string hello = Serialized(Str("hello"));  // 7 bytes
  const Case cases[] = {
      {"zero bytes in the envelope alone",
       {Envelope(1, 0, "")},
       {"headers{}", "message 0 0", "close OK trailers{}"}},
      {"envelope then continuations",
       {Envelope(1, 7, hello.substr(0, 2)), More(1, hello.substr(2, 4)), More(1, hello.substr(6))},
       {"headers{}", kHello, "close OK trailers{}"}},
      {"empty continuation",
       {Envelope(1, 7, hello.substr(0, 3)), More(1, ""), More(1, hello.substr(3))},
       {"headers{}", kHello, "close OK trailers{}"}},
      {"continuation beyond the envelope",
       {Envelope(1, 7, hello.substr(0, 3)), More(1, hello.substr(3) + "x")},
       {"headers{}",
        "close INVALID_ARGUMENT \"received more data than indicated by request message envelope\" "
        "trailers{}"}},
      {"first chunk beyond the envelope",
       {Envelope(1, 2, hello)},
       {"headers{}",
        "close INVALID_ARGUMENT \"received more data than indicated by request message envelope\" "
        "trailers{}"}},
      {"data without an envelope",
       {More(1, hello)},
       {"headers{}", "close INVALID_ARGUMENT \"never received envelope for request message\" trailers{}"}},
      {"envelope before the previous message finished",
       {Envelope(1, 10, "abcd"), Envelope(1, 3, "xyz")},
       {"headers{}",
        "close INVALID_ARGUMENT \"received request message envelope before previous message finished "
        "(4/10)\" "
        "trailers{}"}},
      {"two requests for a unary method",
       {Message(1, Str("a")), Message(1, Str("b"))},
       {"headers{}",
        "close INVALID_ARGUMENT \"Already received request for non-client-stream method test.Echo/Unary\" "
        "trailers{}"}},
      {"a request that does not decode",
       {Envelope(1, 3, "\xff\xff\xff")},
       {"headers{}", "close UNKNOWN \"proto: cannot parse invalid wire-format data\" trailers{}"}},
  };
  std::atomic<int> calls{0};
  h.service().unary = [&](const core::ContextPtr&, const StringValue& req) -> core::Result<StringValue> {
    calls++;
    return req;
  };
  for (const auto& c : cases) {
    // One stream id after the other: each call ends before the id is used again.
    h.Send(NewStream(1, "/test.Echo/Unary", revision()));
    for (const auto& f : c.frames) h.Send(f);
    h.Send(HalfClose(1));
    EXPECT_EQ(h.UntilClose(1, true), c.want) << c.name;
  }
  EXPECT_EQ(calls.load(), 3);
}

TEST_P(Calls, EmptyFrameFinishesItsStream) {
  core::Event done;
  h.service().stream = [&](const std::string&, rpc::ServerStream& s) -> core::Status {
    StringValue v;
    core::Status st = s.RecvMsg(&v);
    EXPECT_FALSE(st.ok());
    done.Notify();
    return st;
  };
  h.Send(NewStream(1, "/test.Echo/Bidi", revision()));
  h.Send(EmptyFrame(1));
  EXPECT_EQ(h.UntilClose(1),
            (Frames{"headers{}", "close UNKNOWN \"protocol error: unrecognized frame type\" trailers{}"}));
  EXPECT_TRUE(done.WaitFor(5s));
  // Frames for ids without an open stream draw no reply.
  h.Send(EmptyFrame(5));
  h.Send(WindowUpdate(5, 10));
  h.Send(HalfClose(5));
  h.Send(Cancel(5));
  h.Sync();
  EXPECT_EQ(h.Pending(5, 0ms), Frames{});
  EXPECT_EQ(h.Pending(1, 0ms), Frames{});
}

TEST_P(Calls, HeadersAndTrailers) {
  core::Event release;
  h.service().stream = [&](const std::string&, rpc::ServerStream& s) -> core::Status {
    EXPECT_TRUE(s.SetHeader({{"a", {"1"}}}).ok());
    EXPECT_TRUE(s.SetHeader({{"a", {"2"}}, {"B", {"x"}}}).ok());
    s.SetTrailer({{"t", {"1"}}});
    EXPECT_TRUE(rpc::SetTrailer(s.Context(), {{"t", {"2"}}}).ok());
    EXPECT_TRUE(s.SendHeader({{"c", {"3"}}}).ok());
    EXPECT_EQ(s.SetHeader({{"d", {"4"}}}).message(), "already sent headers");
    EXPECT_EQ(s.SendHeader({}).message(), "already sent headers");
    EXPECT_EQ(rpc::SendHeader(s.Context(), {}).message(), "already sent headers");
    release.Wait();
    return core::Error::Status(core::Code::kAborted, "done");
  };
  h.Send(NewStream(1, "/test.Echo/Bidi", revision()));
  EXPECT_EQ(Describe(*h.Next(1)), "headers{B=x,a=1,a=2,c=3}");
  release.Notify();
  EXPECT_EQ(h.UntilClose(1), Frames{"close ABORTED \"done\" trailers{t=1,t=2}"});
}

TEST_P(Calls, UnaryHandlersUseTheContextForHeadersAndMetadata) {
  h.service().unary = [&](const core::ContextPtr& ctx, const StringValue&) -> core::Result<StringValue> {
    EXPECT_EQ(rpc::Method(ctx), "test.Echo/Unary");
    const rpc::Metadata* md = rpc::IncomingMetadata(ctx);
    EXPECT_NE(md, nullptr);
    EXPECT_TRUE(rpc::SetHeader(ctx, {{"h", {"v"}}}).ok());
    EXPECT_TRUE(rpc::SetTrailer(ctx, {{"t", {"w"}}}).ok());
    return Str(md != nullptr && md->count("Key") ? md->at("Key").front() : "none");
  };
  h.Send(NewStream(1, "/test.Echo/Unary", revision(), 65536, rpc::Metadata{{"Key", {"value"}}}));
  h.Send(Message(1, Str("x")));
  h.Send(HalfClose(1));
  EXPECT_EQ(h.UntilClose(1, true), (Frames{"headers{h=v}", "message 7 7", "close OK trailers{t=w}"}));

  // No request headers: no incoming metadata at all.
  h.service().unary = [&](const core::ContextPtr& ctx, const StringValue& req) -> core::Result<StringValue> {
    EXPECT_EQ(rpc::IncomingMetadata(ctx), nullptr);
    return req;
  };
  h.Send(NewStream(2, "/test.Echo/Unary", revision()));
  h.Send(Envelope(2, 0, ""));
  h.Send(HalfClose(2));
  EXPECT_EQ(h.UntilClose(2, true), (Frames{"headers{}", "message 0 0", "close OK trailers{}"}));
}

TEST_P(Calls, SecondResponseOfANonStreamingMethodIsRefused) {
  core::Status second;
  h.service().stream = [&](const std::string&, rpc::ServerStream& s) -> core::Status {
    EXPECT_TRUE(s.SendMsg(Str("one")).ok());
    second = s.SendMsg(Str("two"));
    return {};
  };
  // ClientStream streams requests only.
  h.Send(NewStream(1, "/test.Echo/ClientStream", revision()));
  EXPECT_EQ(h.UntilClose(1, true), (Frames{"headers{}", "message 5 5", "close OK trailers{}"}));
  EXPECT_EQ(second.code(), core::Code::kInternal);
  EXPECT_EQ(second.message(), "Already sent response for non-server-stream method test.Echo/ClientStream");
}

TEST_P(Calls, AnAbnormalHandlerEndFinishesWithPanic) {
  h.service().unary = [](const core::ContextPtr&, const StringValue&) -> core::Result<StringValue> {
    throw std::runtime_error("boom");
  };
  h.Send(NewStream(1, "/test.Echo/Unary", revision()));
  h.Send(Message(1, Str("x")));
  h.Send(HalfClose(1));
  EXPECT_EQ(h.UntilClose(1, true), (Frames{"headers{}", "close INTERNAL \"panic\" trailers{}"}));
}

// While it lives, no thread can start, as when the process has reached its task limit: the default
// stack of a new thread is larger than the address space.
class NoNewThreads {
 public:
  NoNewThreads() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~NoNewThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

 private:
  pthread_attr_t saved_;
};

TEST_P(Calls, ACallThatGetsNoThreadIsRefusedAndTheTunnelGoesOn) {
  h.Sync();  // the tunnel's own thread is running
  {
    NoNewThreads none;
    h.Send(NewStream(1, "/test.Echo/Unary", revision()));
    Frames refusal = h.UntilClose(1);
    ASSERT_EQ(refusal.size(), 1u);
    EXPECT_THAT(refusal[0], testing::StartsWith("close RESOURCE_EXHAUSTED \"cannot start a thread: "));
  }
  h.Send(NewStream(1, "/test.Echo/Unary", revision()));
  h.Send(Message(1, Str("hello")));
  h.Send(HalfClose(1));
  EXPECT_EQ(h.UntilClose(1, true), (Frames{"headers{}", kHello, "close OK trailers{}"}));
}

// A call's place under the bound is free only once its handler has returned: a handler that runs on
// after its call ended (as the session stop's pause does) still holds a thread. So calls cancelled
// early, many of them, never take more threads than the bound.
TEST(StreamBound, CountsHandlersUntilTheyReturn) {
  constexpr int kLimit = 3;
  Harness::Options opts;
  opts.server.max_streams = kLimit;
  Harness h(opts);
  core::Event let_return;
  std::atomic<int> entered{0};
  h.service().unary = [&](const core::ContextPtr&, const StringValue& req) -> core::Result<StringValue> {
    ++entered;
    let_return.Wait();  // does not look at its call
    return req;
  };
  // Lets them return even when the test stops early, before the harness waits for them.
  struct Release {
    core::Event& e;
    ~Release() { e.Notify(); }
  } release{let_return};
  h.Start();
  h.Sync();
  const int before = testsupport::ThreadCount(getpid());
  int most = before;
  int cancelled = 0;
  for (std::int64_t id = 1; id <= 30; ++id) {
    SCOPED_TRACE(id);
    const int was = entered;
    h.Send(NewStream(id, "/test.Echo/Unary"));
    h.Send(Message(id, Str("hello")));
    h.Send(HalfClose(id));
    // Either the handler has its request, or the call is refused (window updates aside).
    std::optional<ServerToClient> refusal;
    const auto until = core::Clock::now() + 30s;
    while (entered == was && !refusal && core::Clock::now() < until) {
      std::optional<ServerToClient> frame = h.Next(id, 5ms);
      if (frame && frame->has_close_stream()) refusal = frame;
    }
    ASSERT_TRUE(refusal || entered != was);
    most = std::max(most, testsupport::ThreadCount(getpid()));
    if (refusal) {
      EXPECT_EQ(Describe(*refusal), "close RESOURCE_EXHAUSTED \"too many streams on this tunnel (limit 3)\"");
      continue;
    }
    h.Send(Cancel(id));
    EXPECT_EQ(h.UntilClose(id, true), (Frames{"headers{}", "close UNKNOWN \"context canceled\" trailers{}"}));
    ++cancelled;
  }
  EXPECT_EQ(cancelled, kLimit);
  EXPECT_LE(most, before + kLimit);

  let_return.Notify();
  // Their places free again as the handlers return.
  Frames served;
  for (const auto until = core::Clock::now() + 30s; core::Clock::now() < until;) {
    h.Send(NewStream(100, "/test.Echo/Unary"));
    h.Send(Message(100, Str("hello")));
    h.Send(HalfClose(100));
    served = h.UntilClose(100, true);
    if (served.size() != 1) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(served, (Frames{"headers{}", kHello, "close OK trailers{}"}));
}

INSTANTIATE_TEST_SUITE_P(Revisions, Calls, testing::Values(0, 1), [](const testing::TestParamInfo<int>& i) {
  return "Revision" + std::to_string(i.param);
});

}  // namespace
}  // namespace tunnel_test
