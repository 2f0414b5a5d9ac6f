// The reverse tunnel on a real gRPC connection over loopback TLS, against the
// cloud peer.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/thread.h"
#include "robot_fixture.h"
#include "rpc/errors.h"
#include "rpc/metadata.h"
#include "rpc/server_stream.h"

namespace tunnel_it {
namespace {

namespace v1 = grpctunnel::v1;
using tunnel_test::Str;
using tunnel_test::StringValue;

// One run of CallKinds: `name` becomes the test-name suffix, `negotiate` decides whether the peer
// accepts protocol negotiation, and `revision` is the protocol revision the peer's calls use.
struct Mode {
  const char* name;
  bool negotiate;
  v1::ProtocolRevision revision;
};

class CallKinds : public ::testing::TestWithParam<Mode> {};

// Collects StringValue payloads in arrival order until the first receive error, which is stored in
// `*end`. Each receive waits at most 10 s, so a stalled call ends as an error in `*end` rather
// than a hang. A normal finish shows up as the EndOfStream error, not as an OK status.
std::vector<std::string> Drain(cloudpeer::PeerCall& call, core::Status* end) {
  std::vector<std::string> got;
  for (;;) {
    auto msg = call.RecvMsg<StringValue>(10s);
    if (!msg.ok()) {
      *end = msg.error();
      return got;
    }
    got.push_back(msg->value());
  }
}

TEST_P(CallKinds, EachKindRoundTrips) {
  const Mode mode = GetParam();
  Robot robot({.peer_negotiates = mode.negotiate});
  ASSERT_TRUE(robot.serving());
  auto& tunnel = robot.tunnel();

  // Settings arrive only when the peer negotiates, so the no-negotiation case waits just 300 ms to
  // confirm their absence. When they do arrive, they list revision zero then revision one, with a
  // 65536-byte initial window.
  auto settings = tunnel.WaitSettings(mode.negotiate ? 5s : 300ms);
  if (mode.negotiate) {
    ASSERT_TRUE(settings.has_value());
    ASSERT_EQ(settings->supported_protocol_revisions_size(), 2);
    EXPECT_EQ(settings->supported_protocol_revisions(0), v1::REVISION_ZERO);
    EXPECT_EQ(settings->supported_protocol_revisions(1), v1::REVISION_ONE);
    EXPECT_EQ(settings->initial_window_size(), 65536u);
  } else {
    EXPECT_FALSE(settings.has_value());
  }
  cloudpeer::CallOptions opts;
  opts.revision = mode.revision;

  // Unary: an answer, and a status error.
  auto echoed = tunnel.UnaryMsg<StringValue>("/test.Echo/Unary", Str("hello"), opts);
  ASSERT_TRUE(echoed.ok()) << echoed.error().message();
  EXPECT_EQ(echoed->value(), "hello");
  auto failed = tunnel.UnaryMsg<StringValue>("/test.Echo/Unary", Str("fail"), opts);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code(), core::Code::kNotFound);
  EXPECT_EQ(failed.error().message(), "no such thing");

  // Server streaming.
  {
    auto call = tunnel.NewCall("/test.Echo/ServerStream", opts);
    ASSERT_TRUE(call.ok());
    // The request "3" is expected to produce three items, "item 0" to "item 2", then a clean end
    // of stream.
    ASSERT_TRUE((*call)->SendMsg(Str("3")).ok());
    ASSERT_TRUE((*call)->HalfClose().ok());
    core::Status end;
    EXPECT_EQ(Drain(**call, &end), (std::vector<std::string>{"item 0", "item 1", "item 2"}));
    EXPECT_TRUE(end.error().Is(rpc::EndOfStream())) << end.message();
  }
  // Client streaming, with a message far beyond one window and one chunk.
  const std::string big(200000, 'x');
  {
    auto call = tunnel.NewCall("/test.Echo/ClientStream", opts);
    ASSERT_TRUE(call.ok());
    // The empty part checks that a zero-length message is carried too; the single reply is every
    // part joined in order, "a" + big + "" + "z".
    for (const std::string& part : {std::string("a"), big, std::string(), std::string("z")}) {
      ASSERT_TRUE((*call)->SendMsg(Str(part)).ok());
    }
    ASSERT_TRUE((*call)->HalfClose().ok());
    core::Status end;
    EXPECT_EQ(Drain(**call, &end), (std::vector<std::string>{"a" + big + "z"}));
    EXPECT_TRUE(end.error().Is(rpc::EndOfStream())) << end.message();
  }
  // Bidi: big messages both ways, several in flight.
  {
    auto call = tunnel.NewCall("/test.Echo/Bidi", opts);
    ASSERT_TRUE(call.ok());
    std::vector<std::string> sent;
    for (int i = 0; i < 5; ++i) sent.push_back(std::to_string(i) + big);
    // Under flow control the echo waits for this end to read, so writing runs beside reading.
    core::Status wrote;
    core::Thread writer([&] {
      for (const auto& m : sent) {
        // The first failed send stops the writer and leaves its status in `wrote`; HalfClose is
        // sent only after all five messages went out.
        if (wrote = (*call)->SendMsg(Str(m)); !wrote.ok()) return;
      }
      wrote = (*call)->HalfClose();
    });
    core::Status end;
    // Reading on this thread while the writer sends keeps the window open; with reading and
    // writing in sequence, the five 200000-byte echoes would stall.
    EXPECT_EQ(Drain(**call, &end), sent);
    writer.Stop();
    EXPECT_TRUE(wrote.ok()) << wrote.message();
    EXPECT_TRUE(end.error().Is(rpc::EndOfStream())) << end.message();
    // Every chunk recorded for the call, in either message size, must fit the 16384-byte limit.
    for (const auto& [first, n] : (*call)->chunk_log()) EXPECT_LE(n, 16384u);
  }
  // Cancelled by the caller: the robot closes with UNKNOWN "context canceled".
  {
    auto call = tunnel.NewCall("/test.Echo/Bidi", opts);
    ASSERT_TRUE(call.ok());
    ASSERT_TRUE((*call)->SendMsg(Str("one")).ok());
    auto first = (*call)->RecvMsg<StringValue>(10s);
    ASSERT_TRUE(first.ok());
    // One full round trip before the cancel makes sure the call is live on the robot's side when
    // it is cancelled.
    ASSERT_TRUE((*call)->Cancel().ok());
    auto status = (*call)->WaitStatus(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code(), core::Code::kUnknown);
    EXPECT_EQ(status->message(), "context canceled");
  }
  // A single cancelled call must not end the tunnel itself.
  EXPECT_TRUE(robot.serving());
}

// The third case asks for revision one even though no negotiation took place; the name lambda
// turns each Mode's name into the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Tls, CallKinds,
                         ::testing::Values(Mode{"NegotiatedRevisionOne", true, v1::REVISION_ONE},
                                           Mode{"NegotiatedRevisionZero", true, v1::REVISION_ZERO},
                                           Mode{"NotNegotiated", false, v1::REVISION_ONE}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(GrpcTunnel, MetadataArrivesAsSent) {
  Robot robot;
  ASSERT_TRUE(robot.serving());
  // The Robot's serve context adds only hostname and services, so the negotiate entry comes from
  // the tunnel layer itself.
  const rpc::Metadata& md = robot.tunnel().request_metadata();
  EXPECT_EQ(md.at("hostname"), std::vector<std::string>{kHostname});
  EXPECT_EQ(md.at("services"), std::vector<std::string>{kServices});
  EXPECT_EQ(md.at("grpctunnel-negotiate"), std::vector<std::string>{"on"});
  EXPECT_EQ(robot.tunnel().services(), std::vector<std::string>{"test.Echo"});

  // The call's own metadata both ways: request headers in, headers and trailers out.
  robot.service().unary = [](const core::ContextPtr& ctx, const StringValue&) -> core::Result<StringValue> {
    // This handler replaces the echo. Missing metadata gives the reply "none", so it fails the
    // value check. Otherwise each x-order value is joined in order with a trailing ';', for
    // example "first;second;third;".
    const rpc::Metadata* in = rpc::IncomingMetadata(ctx);
    if (in == nullptr || !in->contains("x-order")) return Str("none");
    std::string joined;
    for (const auto& v : in->at("x-order")) joined += v + ";";
    (void)rpc::SetHeader(ctx, {{"x-head", {"h1", "h2"}}});
    (void)rpc::SetTrailer(ctx, {{"x-tail", {"t"}}});
    return Str(joined);
  };
  cloudpeer::CallOptions opts;
  opts.metadata = {{"x-order", {"first", "second", "third"}}};
  auto call = robot.tunnel().NewCall("/test.Echo/Unary", opts);
  ASSERT_TRUE(call.ok());
  ASSERT_TRUE((*call)->SendMsg(Str("")).ok());
  ASSERT_TRUE((*call)->HalfClose().ok());
  auto resp = (*call)->RecvMsg<StringValue>(10s);
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(resp->value(), "first;second;third;");
  auto headers = (*call)->WaitHeaders(10s);
  ASSERT_TRUE(headers.has_value());
  EXPECT_EQ(headers->at("x-head"), (std::vector<std::string>{"h1", "h2"}));
  auto status = (*call)->WaitStatus(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->ok());
  // Trailers are read only after WaitStatus has returned, because they come with the status.
  EXPECT_EQ((*call)->trailers().at("x-tail"), std::vector<std::string>{"t"});
}

// How the peer ends the tunnel, and what Serve then reports.
struct Ending {
  // Both the case's test-name suffix and the end action run against the Robot once a call is live.
  const char* name;
  std::function<void(Robot&)> end;
  std::optional<core::Code> serve_code;  // nullopt: any error
};

class PeerEnds : public ::testing::TestWithParam<Ending> {};

TEST_P(PeerEnds, ServeReturnsHowTheTunnelEnded) {
  Robot robot;
  ASSERT_TRUE(robot.serving());
  // A call in progress when the tunnel goes sees its context end.
  auto call = robot.tunnel().NewCall("/test.Echo/Bidi");
  ASSERT_TRUE(call.ok());
  ASSERT_TRUE((*call)->SendMsg(Str("ping")).ok());
  ASSERT_TRUE((*call)->RecvMsg<StringValue>(10s).ok());

  GetParam().end(robot);
  auto result = robot.WaitServe(20s);
  ASSERT_TRUE(result.has_value()) << "Serve did not return";
  // `started` holds because the tunnel was fully up, with a call answered, before it ended.
  EXPECT_TRUE(result->started);
  if (GetParam().serve_code) {
    EXPECT_EQ(result->status.code(), *GetParam().serve_code) << result->status.message();
  } else {
    EXPECT_FALSE(result->status.ok());
  }
  // The handler's call ended with the tunnel.
  EXPECT_FALSE((*call)->RecvMsg<StringValue>(10s).ok());
}

// A clean close maps to OK and a dropped call keeps its code; dropping the whole connection only
// has to give some error.
INSTANTIATE_TEST_SUITE_P(
    Tls, PeerEnds,
    ::testing::Values(Ending{"ClosesCleanly", [](Robot& r) { r.tunnel().Close(); }, core::Code::kOk},
                      Ending{"FailsTheCall",
                             [](Robot& r) { r.tunnel().Drop(core::Code::kUnavailable, "going away"); },
                             core::Code::kUnavailable},
                      Ending{"DropsTheConnection", [](Robot& r) { r.peer().Shutdown(); }, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(GrpcTunnel, EndingTheServeContextEndsTheTunnel) {
  Robot robot;
  ASSERT_TRUE(robot.serving());
  // The robot ends its own Serve context here, not the peer.
  robot.CancelServe();
  auto result = robot.WaitServe(20s);
  ASSERT_TRUE(result.has_value()) << "Serve did not return";
  // Whether the tunnel's headers had arrived before the cancel (`started`) is a race the test
  // does not decide; the end itself is what matters.
  EXPECT_EQ(result->status.code(), core::Code::kCanceled);
  EXPECT_EQ(result->status.message(), "context canceled");
  // The peer sees the robot's call go away.
  EXPECT_TRUE(robot.tunnel().WaitEnded(10s));
}

}  // namespace
}  // namespace tunnel_it
