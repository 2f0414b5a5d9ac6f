// The two tunnel loops over in-memory tunnels: metadata, reflection, stop signal, back-off.

#include "tunnels/tunnel_loops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "grpc/reflection/v1/reflection.pb.h"
#include "log_capture.h"
#include "schemas/schemas.h"
#include "session/session_service.h"
#include "tunnel_harness.h"
#include "tunnels/registration.h"

namespace {

using namespace std::chrono_literals;
using teleop_test::Logs;

// The endpoint's target; the tests expect the "Connected" record to begin with it.
constexpr char kTarget[] = "tunnel.test:443";
// Thirty-two hex digits that endpoint_.robot_uuid turns into the robot's Uuid; kRobotText is the
// same digits grouped 8-4-4-4-12, which the tests expect as the "hostname" metadata and in the
// serving record.
constexpr char kRobotHex[] = "0123456789abcdef0123456789abcdef";
constexpr char kRobotText[] = "01234567-89ab-cdef-0123-456789abcdef";

// A tunnel client whose peer ends every tunnel as soon as it is open.
class EndingClient : public grpctunnel::TunnelClient {
 public:
  // Opens the tunnel through the in-memory client, then takes that same tunnel from the peer side
  // and ends it normally, so the loop sees a tunnel that opened and then closed; in the "reset
  // once served" case the pause after it is 1 s again.
  core::Result<std::unique_ptr<grpctunnel::FrameTransport>> OpenReverseTunnel(
      const core::ContextPtr& ctx, const rpc::Metadata& md) override {
    auto t = inner_.OpenReverseTunnel(ctx, md);
    if (t.ok()) inner_.NextTunnel(1s)->End();
    return t;
  }

 private:
  grpctunnel::MemoryTunnelClient inner_;
};

// Every collaborator of the endpoint is a lambda over fixture state guarded by mu_, because the
// loop thread calls them while the test thread sets and reads that state: dials follow the dials_
// script, opens hand out opens_ before falling back to client_, and each pause is recorded in
// whole seconds and cancels the loop once max_sleeps_ pauses have been taken.
class Loops : public testing::Test {
 protected:
  void SetUp() override {
    // RegisterAll returns the schema files it could not register, so an empty list means all of
    // them are in place.
    ASSERT_THAT(schemas::RegisterAll(), testing::IsEmpty());
    Logs::Clear();
    // A fresh cancellable context for each run; stop_ ends the loop, and the fixture's sleep calls
    // it too.
    std::tie(life_, stop_) = core::Context::WithCancel(core::Context::Background());
    endpoint_.target = kTarget;
    endpoint_.dial = [this](const core::ContextPtr&, const std::string&,
                            std::string_view tunnel) -> core::Result<std::shared_ptr<grpc::Channel>> {
      std::lock_guard lock(mu_);
      dialled_.emplace_back(tunnel);
      // With an empty script every dial succeeds; the null channel it returns is never looked at,
      // since open_tunnel ignores its argument.
      const char* outcome = "ok";
      if (!dials_.empty()) {
        outcome = dials_.front();
        dials_.pop_front();
      }
      // Compared as text, because dials_ holds character pointers and two equal literals need not
      // share an address.
      if (std::string(outcome) == "ok") return std::shared_ptr<grpc::Channel>();
      return core::Error::Plain(outcome);
    };
    endpoint_.open_tunnel =
        [this](const std::shared_ptr<grpc::Channel>&) -> std::shared_ptr<grpctunnel::TunnelClient> {
      std::lock_guard lock(mu_);
      if (!opens_.empty()) {
        auto c = opens_.front();
        opens_.pop_front();
        return c;
      }
      return client_;
    };
    endpoint_.robot_uuid = [] { return hardware_info::hexToUuid(kRobotHex); };
    // duration_cast truncates, so a 1500 ms pause is recorded as 1. Once the count reaches
    // max_sleeps_ the loop is cancelled from inside its own pause: with max_sleeps_ 8 and eight
    // failing dials, the eighth pause stops it and the join in the case loop returns.
    endpoint_.sleep = [this](core::Clock::duration d) {
      std::lock_guard lock(mu_);
      sleeps_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
      if (static_cast<int>(sleeps_.size()) >= max_sleeps_) stop_();
    };
  }
  // Stopping and joining here also covers tests that leave early through a failed ASSERT, so no
  // loop thread outlives the fixture.
  void TearDown() override {
    stop_();
    if (thread_.joinable()) thread_.join();
  }
  // The session loop runs on thread_ with a session service that implements no method; RunStream
  // also hands over current_, through which a test can cancel the current attempt as the stop
  // watcher does.
  void RunSession() {
    thread_ = std::thread([this] {
      tunnels::RunSessionTunnelLoop(
          endpoint_,
          [] { return std::make_shared<cloud::UnimplementedArmControlSessionServerServiceServer>(); }, life_);
    });
  }
  void RunStream() {
    thread_ = std::thread([this] {
      tunnels::RunStreamTunnelLoop(
          endpoint_, [] { return std::make_shared<tunnels::VersionOnlyStreamServer>(); }, current_, life_);
    });
  }
  std::vector<long> Sleeps() {
    std::lock_guard lock(mu_);
    return sleeps_;
  }
  std::vector<std::string> Dialled() {
    std::lock_guard lock(mu_);
    return dialled_;
  }
  // Waits a few seconds at most for the loop to have paused `n` times.
  void WaitSleeps(std::size_t n) {
    // 500 rounds of 10 ms give five seconds at most; on timeout it returns quietly and the later
    // check of Sleeps() reports the shortfall.
    for (int i = 0; i < 500 && Sleeps().size() < n; ++i) std::this_thread::sleep_for(10ms);
  }
  // The peer ends the next tunnel with `error`.
  void FailNext(const core::Error& error) {
    // An ASSERT inside a void helper only leaves the helper, which is why callers wrap FailNext in
    // ASSERT_NO_FATAL_FAILURE.
    auto tunnel = client_->NextTunnel(5s);
    ASSERT_NE(tunnel, nullptr);
    tunnel->Fail(error);
  }

  std::mutex mu_;
  std::deque<const char*> dials_;  // outcomes of the next dials: "ok" or an error text
  std::deque<std::shared_ptr<grpctunnel::TunnelClient>> opens_;
  std::vector<long> sleeps_;
  std::vector<std::string> dialled_;  // the tunnel each dial named, for its warning records
  // High enough that in most tests only an explicit stop_ ends the loop.
  int max_sleeps_ = 1000;
  // The fallback tunnel client; the tests take the tunnels it opened, peer side, through
  // NextTunnel.
  std::shared_ptr<grpctunnel::MemoryTunnelClient> client_ =
      std::make_shared<grpctunnel::MemoryTunnelClient>();
  tunnels::TunnelEndpoint endpoint_;
  tunnels::CancelHandle current_;
  core::ContextPtr life_;
  core::CancelFunc stop_;
  std::thread thread_;
};

// The services the tunnel's reflection lists, asked from the peer's side.
std::vector<std::string> ListedServices(grpctunnel::MemoryTunnel& peer) {
  using namespace tunnel_test;
  // Opens stream 1 on the reflection method, sends one list-services request and half-closes, then
  // gathers names from response messages on stream 1 until it closes. Frames of other streams are
  // skipped; a 5 s receive timeout records a failure and returns what was gathered so far.
  grpc::reflection::v1::ServerReflectionRequest list;
  list.set_list_services("");
  peer.Send(NewStream(1, "/grpc.reflection.v1.ServerReflection/ServerReflectionInfo"));
  peer.Send(Message(1, list));
  peer.Send(HalfClose(1));
  std::vector<std::string> names;
  for (;;) {
    auto frame = peer.Recv(5s);
    if (!frame.ok()) {
      ADD_FAILURE() << frame.error().message();
      return names;
    }
    if (frame->stream_id() != 1) continue;
    if (frame->has_close_stream()) return names;
    grpc::reflection::v1::ServerReflectionResponse resp;
    if (frame->has_response_message() && resp.ParseFromString(frame->response_message().data())) {
      for (const auto& s : resp.list_services_response().service()) names.push_back(s.name());
    }
  }
}

TEST_F(Loops, EachTunnelCarriesItsServiceMetadataAndReflection) {
  RunSession();
  auto session = client_->NextTunnel(5s);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->request_metadata().at("hostname"), std::vector<std::string>{kRobotText});
  EXPECT_EQ(
      session->request_metadata().at("services"),
      std::vector<std::string>{R"({"session_manage.ArmControlSessionServerService":"20250707092000"})"});
  // Both expected lists are in alphabetical order, the session one here and the stream one below.
  EXPECT_THAT(ListedServices(*session),
              testing::ElementsAre("grpc.reflection.v1.ServerReflection",
                                   "session_manage.ArmControlSessionServerService"));
  EXPECT_EQ(Logs::Count("INFO", std::string(kTarget) + " Connected"), 1);
  // The two spaces before the robot id are part of the expected record.
  EXPECT_EQ(Logs::Count("INFO", std::string("TunnelSessionServer Serving, robotId:  ") + kRobotText), 1);

  // The peer ends the tunnel normally: nothing logged, redialled at once.
  session->End();
  // A normal end leads to a new dial with no pause: a second tunnel arrives and no sleep is
  // recorded.
  auto again = client_->NextTunnel(5s);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Logs::CountContaining("TunnelServer error"), 0);
  EXPECT_TRUE(Sleeps().empty());
  stop_();
  thread_.join();
  // Every dial the session loop made named the session tunnel.
  EXPECT_THAT(Dialled(), testing::Each(std::string("session tunnel")));

  Logs::Clear();
  // The first context was cancelled above, so the stream loop needs a new one.
  std::tie(life_, stop_) = core::Context::WithCancel(core::Context::Background());
  RunStream();
  auto stream = client_->NextTunnel(5s);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->request_metadata().at("services"),
            std::vector<std::string>{R"({"arm_control.ArmControlStreamServer":"20250506212000"})"});
  EXPECT_EQ(stream->request_metadata().at("hostname"), std::vector<std::string>{kRobotText});
  EXPECT_THAT(ListedServices(*stream), testing::ElementsAre("arm_control.ArmControlStreamServer",
                                                            "grpc.reflection.v1.ServerReflection"));
  EXPECT_EQ(Logs::Count("INFO", "TunnelStreamServer Serving"), 1);
  EXPECT_EQ(Dialled().back(), "stream tunnel");
}

TEST_F(Loops, AStopSignalRedialsTheStreamTunnelOnly) {
  RunStream();
  auto first = client_->NextTunnel(5s);
  ASSERT_NE(first, nullptr);
  // The cancel function of the attempt now running, the one the stop watcher would call.
  core::CancelFunc cancel = current_.Current();
  ASSERT_TRUE(cancel);
  cancel();  // what the stop watcher does
  auto second = client_->NextTunnel(5s);
  ASSERT_NE(second, nullptr);
  // The cancellation ends the attempt with an error record carrying the context's text.
  EXPECT_EQ(Logs::Count("ERROR", "TunnelStreamServer error:  context canceled"), 1);
  EXPECT_TRUE(Sleeps().empty());  // it had served: no back-off
  // The next attempt has a handle of its own; the old one no longer reaches it.
  cancel();
  // 200 ms without a new tunnel shows that the stale cancel function reaches nothing.
  EXPECT_EQ(client_->NextTunnel(200ms), nullptr);
}

// Each case runs the session loop until its max_sleeps_ pauses are taken; the last pause cancels
// the loop, so the join returns.
TEST_F(Loops, AttemptsThatFailBeforeServingBackOff) {
  grpctunnel::MemoryTunnelClient::Options refusing;
  refusing.open_error = core::Error::Status(core::Code::kUnavailable, "refused");
  struct Case {
    const char* name;
    std::vector<const char*> dials;
    std::vector<std::shared_ptr<grpctunnel::TunnelClient>> opens;
    int sleeps;
    std::vector<long> expected;
  };
  const Case cases[] = {
      {"no CA bundle", {"x", "x", "x", "x", "x", "x", "x", "x"}, {}, 8, {1, 2, 4, 8, 16, 30, 30, 30}},
      {"tunnel refused", {}, {std::make_shared<grpctunnel::MemoryTunnelClient>(refusing)}, 1, {1}},
      {"reset once served", {"x", "x", "ok", "x"}, {std::make_shared<EndingClient>()}, 3, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    Logs::Clear();
    std::tie(life_, stop_) = core::Context::WithCancel(core::Context::Background());
    {
      std::lock_guard lock(mu_);
      dials_.assign(c.dials.begin(), c.dials.end());
      opens_.assign(c.opens.begin(), c.opens.end());
      sleeps_.clear();
      max_sleeps_ = c.sleeps;
    }
    RunSession();
    thread_.join();
    EXPECT_EQ(Sleeps(), c.expected) << c.name;
  }
  // The logs are cleared at each case, so this counts only the last case and its three failing
  // dials.
  EXPECT_EQ(Logs::Count("ERROR", "TunnelServer error:  x"), 3);
}

// A tunnel that the peer ends with an error before any call, as a gRPC server refuses one after its
// response headers, tells no more about the endpoint than a failed dial: it backs off the same way.
// A tunnel that carried a call starts the back-off anew.
TEST_F(Loops, TunnelsThatFailWithoutACallBackOff) {
  using namespace tunnel_test;
  RunSession();
  const core::Error refused = core::Error::Status(core::Code::kUnavailable, "refused");
  // Two refusals before any call: pauses of 1 and 2 s.
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(FailNext(refused));
  auto serving = client_->NextTunnel(5s);
  ASSERT_NE(serving, nullptr);
  // One GetVersion call on the third tunnel, read through to its close, so this tunnel has carried
  // a call before it fails.
  serving->Send(NewStream(1, "/session_manage.ArmControlSessionServerService/GetVersion"));
  serving->Send(Message(1, StringValue()));  // empty, as Empty is
  serving->Send(HalfClose(1));
  for (;;) {
    auto frame = serving->Recv(5s);
    ASSERT_TRUE(frame.ok()) << frame.error().message();
    if (frame->has_close_stream()) break;
  }
  serving->Fail(refused);
  ASSERT_NO_FATAL_FAILURE(FailNext(refused));
  WaitSleeps(3);
  stop_();
  thread_.join();
  // The pause after the last refusal is 1 s, not 4: the call restarted the back-off.
  EXPECT_EQ(Sleeps(), (std::vector<long>{1, 2, 1}));
  // Four refusals: the two before the call, the serving tunnel's and the last one.
  EXPECT_EQ(Logs::Count("ERROR", "TunnelServer error:  refused"), 4);
}

TEST_F(Loops, ATunnelThatStayedOpenLongResetsTheBackOffThoughItCarriedNoCall) {
  using namespace tunnel_test;
  // Each reading of the clock moves it on by the longest pause while `long_lived` is set.
  auto long_lived = std::make_shared<std::atomic<bool>>(false);
  auto clock = std::make_shared<std::atomic<core::Clock::rep>>(0);
  endpoint_.now = [long_lived, clock] {
    // While set, each reading adds kMax's count to the clock, so an attempt timed by two readings
    // appears to have lasted at least that long.
    if (long_lived->load()) clock->fetch_add(tunnels::Backoff::kMax.count());
    return core::Clock::time_point(core::Clock::duration(clock->load()));
  };
  RunSession();
  const core::Error dropped = core::Error::Status(core::Code::kUnavailable, "dropped");
  ASSERT_NO_FATAL_FAILURE(FailNext(dropped));
  WaitSleeps(1);
  ASSERT_NO_FATAL_FAILURE(FailNext(dropped));
  WaitSleeps(2);
  long_lived->store(true);
  ASSERT_NO_FATAL_FAILURE(FailNext(dropped));  // open for the longest pause: the endpoint serves
  auto next = client_->NextTunnel(5s);
  ASSERT_NE(next, nullptr);
  // Cleared before the next failure, so that tunnel looks short-lived again and backs off from 1
  // s.
  long_lived->store(false);
  next->Fail(dropped);
  WaitSleeps(3);
  stop_();
  thread_.join();
  EXPECT_EQ(Sleeps(), (std::vector<long>{1, 2, 1}));
}

TEST_F(Loops, AnAttemptWithoutRobotIdentityFailsAfterConnecting) {
  // Text that is no hex digits, so the robot has no usable identity.
  endpoint_.robot_uuid = [] { return hardware_info::hexToUuid("not hex"); };
  tunnels::TunnelService service{
      .tunnel = "stream tunnel",
      .register_service =
          [](rpc::ServiceRegistrar& r, tunnels::VersionMap& v) {
            tunnels::RegisterArmControlStreamServer(r, v,
                                                    std::make_shared<tunnels::VersionOnlyStreamServer>());
          },
      .log_serving = [](const hardware_info::Uuid&) { ADD_FAILURE() << "served"; },
  };
  // A single attempt run on the test thread, with the same context in both context arguments; it
  // connects (one "Connected" record) but fails before any tunnel opens, so NextTunnel(0s) finds
  // none and log_serving never runs.
  tunnels::AttemptResult result = tunnels::RunTunnelAttempt(endpoint_, service, life_, life_);
  EXPECT_FALSE(result.status.ok());
  EXPECT_FALSE(result.served);
  EXPECT_EQ(Logs::Count("INFO", std::string(kTarget) + " Connected"), 1);
  EXPECT_EQ(client_->NextTunnel(0s), nullptr);
}

TEST_F(Loops, AStopSignalDuringTheConnectEndsThatAttemptWithoutBackOff) {
  // Shared with the dial, which the loop thread may still call after this body returns.
  auto entered = std::make_shared<std::promise<void>>();
  auto release = std::make_shared<std::promise<void>>();
  // Only the first dial blocks; exchange returns true just once, and later dials return at once.
  auto first = std::make_shared<std::atomic<bool>>(true);
  endpoint_.dial = [entered, released = release->get_future().share(), first](
                       const core::ContextPtr&, const std::string&,
                       std::string_view) -> core::Result<std::shared_ptr<grpc::Channel>> {
    if (first->exchange(false)) {
      entered->set_value();
      released.wait();
    }
    return std::shared_ptr<grpc::Channel>();
  };
  RunStream();
  // Waits until the loop is inside the first dial, so the cancellation below lands while the
  // attempt is connecting.
  entered->get_future().wait();
  current_.Current()();  // the stop watcher, while the attempt is still connecting
  // Lets the blocked dial return; the attempt then finds its context cancelled.
  release->set_value();
  // The cancelled attempt ends at once; the next one serves normally.
  auto tunnel = client_->NextTunnel(5s);
  ASSERT_NE(tunnel, nullptr);
  EXPECT_EQ(Logs::Count("ERROR", "TunnelStreamServer error:  context canceled"), 1);
  // The cancelled attempt takes no pause before the next dial.
  EXPECT_TRUE(Sleeps().empty());
}

TEST_F(Loops, ASessionStopKicksOutAndRedialsTheStreamTunnel) {
  tunnels::StopSignal signal;
  session::SessionServiceDeps deps;
  deps.sessions = std::make_shared<session::SessionStore>();
  deps.state = std::make_shared<armstate::SharedState>();
  // The session service's stop reaches the stop watcher through this signal.
  deps.send_stop_signal = [&signal] { signal.Send(); };
  // A waiting step that returns at once, so the stop below does not wait.
  deps.wait = [](std::chrono::milliseconds) {};
  session::ArmControlSessionService service(deps);
  utils::UUID token;
  token.set_uuid("token");
  session_manage::StartArmControlSessionWithTokenReq start;
  *start.mutable_token() = token;
  // A session started with the token, which the stop below then ends.
  ASSERT_TRUE(service.StartArmControlSessionWithToken(life_, start).ok());

  RunStream();
  std::thread watcher([&] { tunnels::RunStopWatcher(signal, current_, life_); });
  EXPECT_NE(client_->NextTunnel(5s), nullptr);  // no ASSERT: the watcher must be joined below
  session_manage::StopArmControlSessionWithTokenReq stop;
  *stop.mutable_token() = token;
  EXPECT_TRUE(service.StopArmControlSessionWithToken(life_, stop).ok());
  // The kicked-out message recorded in the shared state (error_massage is the field's own name).
  EXPECT_EQ(deps.state->Snapshot().abnormal_message().error_massage(), "Session kicked out");
  EXPECT_NE(client_->NextTunnel(5s), nullptr);  // the stream tunnel, dialled again
  // One signal taken and one cancellation made, of the stream attempt current at the time.
  EXPECT_EQ(Logs::Count("INFO", "out stop chan"), 1);
  EXPECT_EQ(Logs::Count("INFO", "stop cancel"), 1);
  // The watcher runs until life_ ends, so the context is cancelled before it is joined; TearDown
  // joins the loop thread.
  stop_();
  watcher.join();
}

}  // namespace
