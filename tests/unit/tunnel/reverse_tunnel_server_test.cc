// The server around the tunnels: negotiation, Serve's results, stopping,
// registration.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/event.h"
#include "rpc/errors.h"
#include "tunnel_harness.h"

namespace tunnel_test {
namespace {

using Frames = std::vector<std::string>;

// The settings frame goes out only when the first value of the peer's grpctunnel-negotiate
// response header is exactly "on". Upper case, a trailing space, "on" as the second value, or a
// capitalised header name all leave the tunnel without settings.
TEST(Negotiation, SettingsOnlyWhenThePeerAcceptsExactlyOn) {
  struct Case {
    rpc::Metadata headers;
    bool disable_flow_control;
    // The tunnel's first frame on id -1 when the peer accepted, or nothing. With flow control
    // disabled, revision 1 is left out of the offer.
    std::optional<std::string> settings;
  };
  const Case cases[] = {
      {rpc::Metadata{{"grpctunnel-negotiate", {"on"}}}, false, "settings [0,1] 65536"},
      {rpc::Metadata{{"grpctunnel-negotiate", {"on", "off"}}}, false, "settings [0,1] 65536"},
      {rpc::Metadata{{"grpctunnel-negotiate", {"on"}}}, true, "settings [0] 65536"},
      {rpc::Metadata{}, false, std::nullopt},
      {rpc::Metadata{{"grpctunnel-negotiate", {"ON"}}}, false, std::nullopt},
      {rpc::Metadata{{"grpctunnel-negotiate", {"on "}}}, false, std::nullopt},
      {rpc::Metadata{{"grpctunnel-negotiate", {"off", "on"}}}, false, std::nullopt},
      {rpc::Metadata{{"Grpctunnel-Negotiate", {"on"}}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    Harness::Options opts;
    opts.client.response_headers = c.headers;
    opts.server.disable_flow_control = c.disable_flow_control;
    // Whatever the peer answers, the robot's request carries grpctunnel-negotiate "on" ahead of
    // these outgoing entries.
    opts.outgoing = {{"hostname", {"robot"}}, {"services", {"{}"}}};
    Harness h(opts);
    SetEchoBehaviour(h.service());
    h.Start();
    const std::string label = c.settings.value_or("none");
    EXPECT_EQ(
        h.peer().request_metadata(),
        (rpc::Metadata{{"grpctunnel-negotiate", {"on"}}, {"hostname", {"robot"}}, {"services", {"{}"}}}))
        << label;
    // The settings frame, when sent, is the tunnel's first frame; both
    // revisions are accepted either way.
    for (int revision : {0, 1}) {
      // Ids 1 and 2 carry revisions 0 and 1. Each sends an empty envelope, so the reply is
      // "message 0 0".
      h.Send(NewStream(revision + 1, "/test.Echo/Unary", revision));
      h.Send(Envelope(revision + 1, 0, ""));
      h.Send(HalfClose(revision + 1));
      EXPECT_EQ(h.UntilClose(revision + 1, true),
                (Frames{"headers{}", "message 0 0", "close OK trailers{}"}));
    }
    // Frames of the tunnel itself are on id -1. By now the calls above have closed, and the
    // settings frame comes before them.
    EXPECT_EQ(h.Pending(-1, 0ms), c.settings ? Frames{*c.settings} : Frames{}) << label;
  }
}

// Each way the tunnel ends gives Serve its own status, and every call still open sees "context
// canceled".
TEST(Serve, ResultsOfTheTunnelsEnd) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> end;
    bool ok;
    std::string message;
  };
  const Case cases[] = {
      {"the peer ends the tunnel", [](Harness& h) { h.peer().End(); }, true, ""},
      {"the tunnel fails",
       [](Harness& h) { h.peer().Fail(core::Error::Status(core::Code::kUnavailable, "gone")); }, false,
       "gone"},
      {"the caller cancels", [](Harness& h) { h.CancelServe(); }, false, "context canceled"},
      {"a duplicate stream id",
       [](Harness& h) {
         // The ClientStream handler waits in its read, so id -7 stays open. The second NewStream
         // on that id ends the whole tunnel, not only the new call.
         h.Send(NewStream(-7, "/test.Echo/ClientStream"));
         h.Send(NewStream(-7, "/test.Echo/Unary"));
       },
       false, "cannot create stream ID -7: already exists"},
  };
  for (const auto& c : cases) {
    Harness h;
    core::Event handler_ended;
    std::optional<core::Error> handler_err;
    h.service().stream = [&](const std::string& method, rpc::ServerStream& s) -> core::Status {
      StringValue v;
      core::Status st = s.RecvMsg(&v);
      // The handler on -7 runs through here too. Only Bidi on id 1 records, so handler_err is
      // stream 1's.
      if (method != "Bidi") return st;  // only stream 1 reports
      handler_err = st.ok() ? std::nullopt : std::optional(st.error());
      handler_ended.Notify();
      return st;
    };
    h.Start();
    h.Send(NewStream(1, "/test.Echo/Bidi"));
    h.Sync();
    // The default peer accepts negotiation, so the settings frame is the first thing written.
    EXPECT_EQ(Describe(*h.Next(-1)), "settings [0,1] 65536");
    c.end(h);
    auto result = h.WaitServe();
    EXPECT_TRUE(result.started) << c.name;
    EXPECT_EQ(result.status.ok(), c.ok) << c.name;
    EXPECT_EQ(result.status.message(), c.message) << c.name;
    // Every call of the tunnel ends with it.
    ASSERT_TRUE(handler_ended.WaitFor(5s)) << c.name;
    ASSERT_TRUE(handler_err.has_value());
    EXPECT_EQ(handler_err->message(), "context canceled") << c.name;
  }
}

// Three ways Serve fails before the tunnel starts: the call cannot be opened, the peer fails its
// headers, or the server was stopped first. In each, started is false.
TEST(Serve, FailuresBeforeTheTunnelStarts) {
  {
    Harness::Options opts;
    opts.client.open_error = core::Error::Status(core::Code::kUnavailable, "connection refused");
    Harness h(opts);
    auto result = h.server().Serve(core::Context::Background());
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.status.message(), "connection refused");
  }
  {
    Harness::Options opts;
    // Here the peer sends headers, and the tunnel waits for them. A failure there keeps its code.
    opts.client.peer_sends_headers = true;
    Harness h(opts);
    h.Start();
    h.peer().FailHeader(core::Error::Status(core::Code::kPermissionDenied, "refused"));
    auto result = h.WaitServe();
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.status.code(), core::Code::kPermissionDenied);
  }
  // Either kind of stop, done before Start, turns the opened tunnel call away as unavailable.
  for (bool graceful : {true, false}) {
    Harness h;
    if (graceful) {
      h.server().GracefulStop();
    } else {
      h.server().Stop();
    }
    h.Start();  // the tunnel call is opened, then given up
    auto result = h.WaitServe();
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.status.code(), core::Code::kUnavailable);
    EXPECT_EQ(result.status.message(), "server is shutting down");
  }
}

// Stopping a server that never served must not block, however often and in whatever mix of kinds
// it is called.
TEST(Stop, OnAServerNeverServedReturnsAtOnce) {
  Harness h;
  h.server().Stop();
  h.server().Stop();
  h.server().GracefulStop();
}

// GracefulStop blocks until the open tunnel ends. Meanwhile, calls already running keep working,
// and new calls are refused.
TEST(Stop, GracefulStopRefusesNewCallsAndWaitsForTheTunnel) {
  Harness h;
  SetEchoBehaviour(h.service());
  h.Start();
  h.Send(NewStream(1, "/test.Echo/Bidi", /*revision=*/0));
  h.Sync();
  core::Event stopped;
  core::Thread stopper([&] {
    h.server().GracefulStop();
    stopped.Notify();
  });
  // Running calls go on; new ones are refused.
  Frames last;
  // Before the stop takes hold, a call on id 2 closes some other way, which frees the id to be
  // opened again. The loop ends once the refusal comes, or after 500 tries.
  for (int i = 0; i < 500 && last != Frames{"close UNAVAILABLE \"server is shutting down\""}; ++i) {
    h.Send(NewStream(2, "/test.Echo/Unary"));
    h.Send(HalfClose(2));
    last = h.UntilClose(2, true);
  }
  EXPECT_EQ(last, Frames{"close UNAVAILABLE \"server is shutting down\""});
  h.Send(Message(1, Str("hello")));
  EXPECT_EQ(Describe(*h.Next(1, 5s)), "headers{}");
  // The tunnel is still open, so GracefulStop has not returned.
  EXPECT_FALSE(stopped.WaitFor(20ms));
  h.peer().End();
  EXPECT_TRUE(stopped.WaitFor(5s));
  EXPECT_TRUE(h.WaitServe().status.ok());
}

// Stop closes the robot's sending side of each tunnel at once. A handler that sends after that
// gets EndOfStream, not a delivered message.
TEST(Stop, HalfClosesEveryTunnel) {
  Harness h;
  core::Event release, sent_done;
  core::Status sent;
  h.service().stream = [&](const std::string&, rpc::ServerStream& s) -> core::Status {
    release.Wait();
    sent = s.SendMsg(Str("after stop"));
    sent_done.Notify();
    return {};
  };
  h.Start();
  h.Send(NewStream(1, "/test.Echo/Bidi"));
  h.Sync();
  core::Event stopped;
  core::Thread stopper([&] {
    h.server().Stop();
    stopped.Notify();
  });
  // Polls for up to about one second for the half-close to reach the peer.
  for (int i = 0; i < 500 && !h.peer().send_closed(); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(h.peer().send_closed());
  release.Notify();
  ASSERT_TRUE(sent_done.WaitFor(5s));
  EXPECT_TRUE(sent.error().Is(rpc::EndOfStream())) << sent.message();
  // The tunnel ends as a cancelled call; with the server stopped that is a clean end.
  h.peer().Fail(core::Canceled());
  ASSERT_TRUE(stopped.WaitFor(5s));
  auto result = h.WaitServe();
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.status.ok()) << result.status.message();
  stopper.Stop();
  h.server().Stop();  // again: nothing
}

// Methods are listed in this order: unary first, then server, client and bidirectional streaming.
// Each carries its two streaming flags.
TEST(Registration, ServiceInfoListsUnaryThenStreamingMethods) {
  Harness h;
  auto info = h.server().GetServiceInfo();
  ASSERT_EQ(info.size(), 1u);
  const auto& echo = info.at("test.Echo");
  EXPECT_EQ(echo.metadata, "test/echo.proto");
  ASSERT_EQ(echo.methods.size(), 4u);
  const std::tuple<std::string, bool, bool> want[] = {{"Unary", false, false},
                                                      {"ServerStream", false, true},
                                                      {"ClientStream", true, false},
                                                      {"Bidi", true, true}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(echo.methods[i].name, std::get<0>(want[i]));
    EXPECT_EQ(echo.methods[i].is_client_stream, std::get<1>(want[i]));
    EXPECT_EQ(echo.methods[i].is_server_stream, std::get<2>(want[i]));
  }
}

// A type unrelated to TestService, to be registered in its place.
struct OtherInterface {
  virtual ~OtherInterface() = default;
};
struct OtherImpl : OtherInterface {};

// The "threadsafe" style runs each statement in a freshly started copy of the test binary. That
// matters because the harness may already have threads running.
TEST(RegistrationDeathTest, ProgrammingErrorsEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The harness registers the test service itself by default, so registering it again exits with
  // code 2.
  EXPECT_EXIT(
      {
        Harness::Options opts;
        Harness h(opts);
        h.server().RegisterService(TestServiceDesc(),
                                   rpc::Implementation::Of(std::make_shared<TestService>()));
      },
      testing::ExitedWithCode(2), "service test.Echo: handler already registered");
  // Here the harness leaves registration out, so the failure comes only from the implementation's
  // type. The expected message is a regex, which is why the parentheses are escaped.
  EXPECT_EXIT(
      {
        Harness::Options opts;
        opts.register_test_service = false;
        Harness h(opts);
        h.server().RegisterService(
            TestServiceDesc(),
            rpc::Implementation::Of(std::shared_ptr<OtherInterface>(std::make_shared<OtherImpl>())));
      },
      testing::ExitedWithCode(2),
      "service test.Echo: handler of type tunnel_test::\\(anonymous namespace\\)::OtherImpl does not satisfy "
      "tunnel_test::TestService");
}

}  // namespace
}  // namespace tunnel_test
