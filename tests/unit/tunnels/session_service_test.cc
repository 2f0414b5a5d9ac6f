// The arm-control session service: stored pair, token check on stop, kick-out and stop signal.

#include "session/session_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "tunnel_harness.h"
#include "tunnels/registration.h"
#include "tunnels/stop_signal.h"

namespace {

using namespace std::chrono_literals;
using teleop_test::Logs;

// Wraps raw bytes as a UUID; Id("") gives a UUID with an empty value.
utils::UUID Id(const std::string& bytes) {
  utils::UUID id;
  id.set_uuid(bytes);
  return id;
}

constexpr char kTokenError[] = "ErrorCode: 101300018, session token check fail";

struct Fixture {
  // Each Fixture has its own store and state; the stop signal goes to a local StopSignal, and
  // waits are recorded instead of slept, so the 1000ms pause is checked without delay.
  Fixture() {
    deps.sessions = std::make_shared<session::SessionStore>();
    deps.state = std::make_shared<armstate::SharedState>();
    deps.send_stop_signal = [this] { signal.Send(); };
    deps.wait = [this](std::chrono::milliseconds d) { waits.push_back(d); };
  }
  core::Result<google::protobuf::Empty> Start(const std::optional<utils::UUID>& token) {
    session_manage::StartArmControlSessionWithTokenReq req;
    *req.mutable_sessionid() = Id("session");
    if (token) *req.mutable_token() = *token;
    return service().StartArmControlSessionWithToken(core::Context::Background(), req);
  }
  core::Result<google::protobuf::Empty> Stop(const std::optional<utils::UUID>& token) {
    session_manage::StopArmControlSessionWithTokenReq req;
    if (token) *req.mutable_token() = *token;
    return service().StopArmControlSessionWithToken(core::Context::Background(), req);
  }
  session::ArmControlSessionService& service() {
    // Made on first use, so deps can be changed before then; OverTheTunnel sets impl itself.
    if (!impl) impl = std::make_shared<session::ArmControlSessionService>(deps);
    return *impl;
  }
  // A short text form of the abnormal message in the state, compared before and after a stop.
  std::string Abnormal() const { return deps.state->Snapshot().abnormal_message().ShortDebugString(); }

  session::SessionServiceDeps deps;
  tunnels::StopSignal signal;
  std::vector<std::chrono::milliseconds> waits;
  std::shared_ptr<session::ArmControlSessionService> impl;
};

TEST(SessionService, StopNeedsTheStoredToken) {
  struct Case {
    const char* name;
    std::optional<utils::UUID> started;  // nullopt: no start at all
    std::optional<utils::UUID> stop;
    bool accepted;
  };
  const utils::UUID a = Id("token-a"), b = Id("token-b");
  // Only a start followed by a stop with that same token is accepted; without a start, even an
  // empty token is refused.
  const Case cases[] = {
      {"right token", a, a, true},
      {"wrong token", a, b, false},
      {"no token in the stop", a, std::nullopt, false},
      {"no start, no token", std::nullopt, std::nullopt, false},
      {"no start, a token", std::nullopt, a, false},
      {"no start, an empty token", std::nullopt, Id(""), false},
  };
  for (const Case& c : cases) {
    Logs::Clear();
    Fixture f;
    if (c.started) {
      ASSERT_TRUE(f.Start(c.started).ok());
    }
    const std::string before = f.Abnormal();
    auto result = f.Stop(c.stop);
    // Each stop logs one INFO line, accepted or not.
    EXPECT_EQ(Logs::Count("INFO", "StopArmControlSessionWithToken"), 1) << c.name;
    if (c.accepted) {
      EXPECT_TRUE(result.ok()) << c.name;
      // An accepted stop sets the kick-out abnormal message, asks for one 1000ms wait and leaves
      // one waiter on the stop signal.
      EXPECT_EQ(f.Abnormal(), "error_code: \"101300033\" error_massage: \"Session kicked out\"") << c.name;
      EXPECT_THAT(f.waits, testing::ElementsAre(1000ms)) << c.name;
      EXPECT_EQ(f.signal.Waiting(), 1u) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      // A refused stop is a plain error, with no status, and leaves state, waits and signal
      // unchanged.
      EXPECT_FALSE(result.error().has_status()) << c.name;  // UNKNOWN over the tunnel
      EXPECT_EQ(result.error().message(), kTokenError) << c.name;
      EXPECT_EQ(Logs::Count("ERROR", kTokenError), 1) << c.name;
      EXPECT_EQ(f.Abnormal(), before) << c.name;
      EXPECT_TRUE(f.waits.empty()) << c.name;
      EXPECT_EQ(f.signal.Waiting(), 0u) << c.name;
    }
  }
}

TEST(SessionService, ALaterStartReplacesTheTokenAndStopKeepsThePair) {
  Fixture f;
  const utils::UUID a = Id("token-a"), b = Id("token-b");
  ASSERT_TRUE(f.Start(a).ok());
  ASSERT_TRUE(f.Start(b).ok());
  EXPECT_GE(Logs::Count("INFO", "StartArmControlSessionWithToken"), 2);
  // The second start replaced the token, so the first one is refused now.
  EXPECT_FALSE(f.Stop(a).ok());
  EXPECT_TRUE(f.Stop(b).ok());
  // The second stop with the right token succeeds too; its signal is dropped while one waits.
  EXPECT_TRUE(f.Stop(b).ok());
  // Two accepted stops still leave a single waiter on the signal.
  EXPECT_EQ(f.signal.Waiting(), 1u);
  EXPECT_EQ(f.deps.sessions->Token()->uuid(), "token-b");
  EXPECT_EQ(f.deps.sessions->SessionId()->uuid(), "session");
}

TEST(SessionService, OverTheTunnel) {
  using namespace tunnel_test;
  // Declared before the Harness so it is destroyed after it.
  Fixture f;  // outlives the server, whose handlers reach it
  Harness::Options opts;
  opts.register_test_service = false;
  Harness h(opts);
  tunnels::VersionMap versions;
  tunnels::RegisterArmControlSessionServerServiceServer(
      h.server(), versions, f.impl = std::make_shared<session::ArmControlSessionService>(f.deps));
  // Registering reports the service's version under its full name.
  EXPECT_EQ(versions,
            (tunnels::VersionMap{{"session_manage.ArmControlSessionServerService", "20250707092000"}}));
  h.Start();
  const std::string prefix = "/session_manage.ArmControlSessionServerService/";

  session_manage::StopArmControlSessionWithTokenReq stop;
  *stop.mutable_token() = Id("t");
  // The stored pair is empty here, so the token is refused; the tunnel shows the plain error as
  // UNKNOWN with empty trailers, and window updates are skipped.
  h.Send(NewStream(1, prefix + "StopArmControlSessionWithToken"));
  h.Send(Message(1, stop));
  h.Send(HalfClose(1));
  EXPECT_EQ(h.UntilClose(1, true),
            (std::vector<std::string>{"headers{}",
                                      std::string("close UNKNOWN \"") + kTokenError + "\" trailers{}"}));

  h.Send(NewStream(2, prefix + "GetVersion"));
  // A zero-length envelope carries an empty request message, which serializes to no bytes.
  h.Send(Envelope(2, 0, ""));
  h.Send(HalfClose(2));
  std::optional<std::string> version;
  // Reads stream 2 until its close, or until Next times out, and keeps the version from any
  // response message that parses.
  for (auto frame = h.Next(2); frame && !frame->has_close_stream(); frame = h.Next(2)) {
    utils::ServiceVersion v;
    if (frame->has_response_message() && v.ParseFromString(frame->response_message().data()))
      version = v.version();
  }
  EXPECT_EQ(version, "20250707092000");
}

}  // namespace
