// The typed service clients against the simulated arm over real DDS on loopback: every service with
// the answers the arm scripts, concurrent calls on one client, a call cancelled by its caller and a
// call the arm never answers.

#include "armclients/service_clients.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "arm_fixture.h"

namespace {

using namespace arm_test;
using sim_arm::Answer;
namespace names = sim_arm::names;

// What one call came back with, in the terms every service shares.
struct Outcome {
  // An ok status only says the call completed; whether the arm accepted the request is in success,
  // so a scripted failure shows as an ok status with success false.
  core::Status status;
  bool has_response = false;
  bool success = false;  // the arm's own verdict: 0 or true
  std::string text;      // message or errmsg
};

// Copies the transport status and whether a response came, then lets `read` map the service's own
// reply fields into success and text. Without a response those stay false and empty, so a call
// that ended on its context never looks like an answer.
template <class Reply, class Read>
Outcome OutcomeOf(const Reply& reply, Read read) {
  Outcome o{reply.status, reply.response.has_value(), false, ""};
  if (reply.response) read(*reply.response, o);
  return o;
}

// One client per service is made in each test's SetUp on the fixture's node. Repeated, concurrent
// and cancelled calls within a test therefore all go through the same client object.
class ServiceClients : public ArmTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ArmTest::SetUp());
    auto do_task = varnel_protocol_srv::NewTaskCenterSrvClient(node_, Name(names::kDoTask));
    auto jog = varnel_protocol_srv::NewJogMoveClient(node_, Name(names::kJogMove));
    auto jog_position = varnel_protocol_srv::NewJogPositionMoveClient(node_, Name(names::kJogPositionMove));
    // Each factory returns a result; all three are checked before any of them is moved out.
    ASSERT_TRUE(do_task.ok() && jog.ok() && jog_position.ok());
    do_task_ = std::move(*do_task);
    jog_ = std::move(*jog);
    jog_position_ = std::move(*jog_position);
    // The four SetBool services share one client type, so their clients are kept in a map keyed by
    // service name. SetBool looks them up with at(), which throws std::out_of_range for a name not
    // created here.
    for (auto name : {names::kEstop, names::kCanfdOpen, names::kArmSavePose, names::kForceFeedback}) {
      auto client = std_srvs_srv::NewSetBoolClient(node_, Name(name));
      ASSERT_TRUE(client.ok()) << client.error().message();
      set_bool_[std::string(name)] = std::move(*client);
    }
  }

  Outcome SetBool(std::string_view service, const core::ContextPtr& ctx, bool data) {
    std_srvs_srv::SetBool_Request request;
    request.Data = data;
    return OutcomeOf(set_bool_.at(std::string(service))->Send(ctx, request), [](const auto& r, Outcome& o) {
      o.success = r.Success;
      o.text = r.Message;
    });
  }

  // Joints 3 to 5 stay at their defaults, which the arm records as 0, and Joint6 is always -1.
  // JogMove reports success as a zero code, not as a bool.
  Outcome Jog(const core::ContextPtr& ctx, int j1, int j2) {
    varnel_protocol_srv::JogMove_Request request;
    request.Joint1 = j1;
    request.Joint2 = j2;
    request.Joint6 = -1;
    return OutcomeOf(jog_->Send(ctx, request), [](const auto& r, Outcome& o) {
      o.success = r.Success == 0;
      o.text = r.Message;
    });
  }

  std::unique_ptr<varnel_protocol_srv::TaskCenterSrvClient> do_task_;
  std::unique_ptr<varnel_protocol_srv::JogMoveClient> jog_;
  std::unique_ptr<varnel_protocol_srv::JogPositionMoveClient> jog_position_;
  std::map<std::string, std::unique_ptr<std_srvs_srv::SetBoolClient>> set_bool_;
};

TEST_F(ServiceClients, EveryServiceGivesTheArmsAnswerUnchanged) {
  struct Case {
    std::string_view service;
    std::string request_text;  // how the arm records the request
    std::function<Outcome(const core::ContextPtr&)> call;
  };
  const std::vector<Case> cases = {
      {names::kDoTask, "{model_id: 7, cmd: 507, biz_data: []}",
       [&](const core::ContextPtr& ctx) {
         varnel_protocol_srv::TaskCenterSrv_Request request;
         request.ModelId = 7;
         request.Cmd = 507;
         return OutcomeOf(do_task_->Send(ctx, request), [](const auto& r, Outcome& o) {
           // The task service signals success with Status 0 and puts its text in Errmsg. The
           // request sets no biz data, so the reply is expected to carry none.
           o.success = r.Status == 0;
           o.text = r.Errmsg;
           EXPECT_TRUE(r.RspData.empty());
         });
       }},
      {names::kEstop, "{data: true}",
       [&](const core::ContextPtr& ctx) { return SetBool(names::kEstop, ctx, true); }},
      {names::kCanfdOpen, "{data: false}",
       [&](const core::ContextPtr& ctx) { return SetBool(names::kCanfdOpen, ctx, false); }},
      {names::kArmSavePose, "{data: true}",
       [&](const core::ContextPtr& ctx) { return SetBool(names::kArmSavePose, ctx, true); }},
      {names::kForceFeedback, "{data: true}",
       [&](const core::ContextPtr& ctx) { return SetBool(names::kForceFeedback, ctx, true); }},
      {names::kJogMove, "{joint1: 3, joint2: -2, joint3: 0, joint4: 0, joint5: 0, joint6: -1}",
       [&](const core::ContextPtr& ctx) { return Jog(ctx, 3, -2); }},
      {names::kJogPositionMove, "{x: 1, y: 0, z: -5}",
       [&](const core::ContextPtr& ctx) {
         varnel_protocol_srv::JogPositionMove_Request request;
         request.X = 1;
         // Y is left unset and is recorded as 0, as the expected text shows.
         request.Z = -5;
         return OutcomeOf(jog_position_->Send(ctx, request), [](const auto& r, Outcome& o) {
           o.success = r.Success == 0;
           o.text = r.Message;
         });
       }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.service));
    // Success (the arm echoes the request as its message), then failure with a text: the client
    // hands both back as answers, not as errors.
    Outcome ok = c.call(ros_test::Timeout(10s));
    // A failed status means the client itself failed, so the case stops here instead of checking
    // fields that were never filled.
    ASSERT_TRUE(ok.status.ok()) << ok.status.message();
    EXPECT_TRUE(ok.has_response);
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.text, c.request_text);

    // Scripts the answer of this service only; the other cases keep the arm's default answer.
    arm_->SetAnswer(c.service, Answer::Failure("arm busy"));
    Outcome failed = c.call(ros_test::Timeout(10s));
    ASSERT_TRUE(failed.status.ok()) << failed.status.message();
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.text, "arm busy");

    auto seen = arm_->ObservationsOf(c.service);
    // Exactly two recorded calls means the client made one request per Send and did not repeat the
    // failed one.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Line(), "call " + std::string(c.service) + " " + c.request_text + " -> ok");
    EXPECT_EQ(seen[1].outcome, "fail \"arm busy\"");
  }
  // The arm's state follows what it was told and answered.
  EXPECT_TRUE(arm_->state().lock);
}

TEST_F(ServiceClients, ConcurrentCallsOnOneClientEachGetTheirOwnReply) {
  // Random extra delays answer the calls out of order.
  arm_->SetAnswer(names::kJogMove, Answer::Success().After(10ms, 80ms));
  // 8 threads of 5 calls each put 40 calls on the one jog client, answered out of order.
  constexpr int kThreads = 8;
  constexpr int kCalls = 5;
  std::atomic<int> good{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable moves on before the thread runs.
    callers.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // joint1 = t and joint2 = i make every request's text unique, so a reply handed to the
        // wrong caller shows as a mismatch. For example, thread 3's call 4 expects "{joint1: 3,
        // joint2: 4, joint3: 0, joint4: 0, joint5: 0, joint6: -1}".
        Outcome o = Jog(ros_test::Timeout(20s), t, i);
        if (!o.status.ok()) {
          ADD_FAILURE() << o.status.message();
          return;
        }
        const std::string mine = "{joint1: " + std::to_string(t) + ", joint2: " + std::to_string(i) +
                                 ", joint3: 0, joint4: 0, joint5: 0, joint6: -1}";
        EXPECT_EQ(o.text, mine);
        // Atomic because all eight threads count into it.
        if (o.text == mine) ++good;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(good, kThreads * kCalls);
  // The arm saw each of the 40 calls exactly once.
  EXPECT_EQ(arm_->ObservationsOf(names::kJogMove).size(), std::size_t{kThreads * kCalls});
}

TEST_F(ServiceClients, ACallEndsWithItsContextWhenTheArmDoesNotAnswer) {
  // With a silent answer the arm records the call but sends no reply, so only the call's context
  // can end it.
  arm_->SetAnswer(names::kEstop, Answer::Silent());
  struct Case {
    std::string what;
    core::Code code;
    std::string text;
  };
  for (const Case& c :
       {Case{"cancelled by the caller", core::Code::kCanceled, "context canceled"},
        Case{"past its deadline", core::Code::kDeadlineExceeded, "context deadline exceeded"}}) {
    SCOPED_TRACE(c.what);
    // Each case starts from zero recorded calls, so the count checked below belongs to that case
    // alone.
    arm_->ClearObservations();
    core::ContextPtr ctx;
    std::thread canceller;
    if (c.code == core::Code::kCanceled) {
      auto [cancellable, cancel] = core::Context::WithCancel(core::Context::Background());
      ctx = cancellable;
      // Cancelled once the arm has the request, so the call is surely waiting for the reply.
      canceller = std::thread([this, cancel = cancel] {
        // Waiting until the arm holds the one request makes the cancel land on a call that was
        // already sent and is waiting.
        arm_->WaitFor(names::kEstop, 1, 10s);
        cancel();
      });
    } else {
      ctx = ros_test::Timeout(500ms);
    }
    Outcome o = SetBool(names::kEstop, ctx, true);
    // Joined before the checks so the thread never outlives its case.
    if (canceller.joinable()) canceller.join();
    EXPECT_EQ(o.status.code(), c.code);
    EXPECT_EQ(o.status.message(), c.text);
    EXPECT_FALSE(o.has_response);
    EXPECT_EQ(arm_->ObservationsOf(names::kEstop).size(), 1u);
  }

  // The client is unharmed: the next answered call gets its own reply, not a stale one.
  arm_->SetAnswer(names::kEstop, Answer::Success("locked"));
  // A fresh answer with its own text, "locked", checks that the client still pairs replies with
  // calls after the two abandoned ones.
  Outcome o = SetBool(names::kEstop, ros_test::Timeout(10s), true);
  ASSERT_TRUE(o.status.ok()) << o.status.message();
  EXPECT_EQ(o.text, "locked");
}

TEST_F(ServiceClients, AnInvalidServiceNameGivesAnErrorAndNoClient) {
  auto jog = varnel_protocol_srv::NewJogMoveClient(node_, "/robot/jog move");
  ASSERT_FALSE(jog.ok());
  EXPECT_EQ(jog.error().code(), core::Code::kInvalidArgument);
  // A name with a space and one whose segment starts with a digit are both refused when the client
  // is made, before anything is sent.
  EXPECT_FALSE(std_srvs_srv::NewSetBoolClient(node_, "/robot/1estop").ok());
}

}  // namespace
