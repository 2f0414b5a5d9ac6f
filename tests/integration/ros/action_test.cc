// Actions over real DDS on loopback, server and client of the action layer on nodes of their own
// contexts: goal states and results, cancel requests by goal id and by stamp, goal ids the server
// knows already, goals of the wrong type, and results that expire.

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/thread.h"
#include "ros/action/action_client.h"
#include "ros/action/action_server.h"
#include "ros/spinner.h"
#include "ros_fixture.h"
#include "varnel_protocol/native/action/arm_task_decision.h"
#include "varnel_protocol/native/register.h"
#include "varnel_protocol/native/srv/jog_move.h"

namespace {

using namespace std::chrono_literals;
using ros_test::Eventually;
using ros_test::Timeout;
using varnel_protocol_action::ArmTaskDecision_Feedback;
using varnel_protocol_action::ArmTaskDecision_GetResult_Response;
using varnel_protocol_action::ArmTaskDecision_Goal;
using varnel_protocol_action::ArmTaskDecision_Result;
using Cancel = action_msgs_srv::CancelGoal_Response;

// The ArmTaskDecision action type support, used to create the server and client and to cast every
// goal, feedback and result message back to its concrete type.
const types::ActionTypeSupport& Type() {
  return varnel_protocol_action::ArmTaskDecisionTypeSupport::Instance();
}

// Status and StatusCode are the same for every result built here, so two results compare equal
// only when their Errmsg does.
ArmTaskDecision_Result ResultWith(std::string errmsg) {
  ArmTaskDecision_Result r;
  r.Status = true;
  r.StatusCode = 3;
  r.Errmsg = std::move(errmsg);
  return r;
}

// The server keeps every accepted goal's handle for the test to drive.
class Actions : public ros_test::RosTest {
 protected:
  // Server and client get a context each, so every goal, cancel and result request crosses DDS
  // rather than staying inside one context.
  void SetUp() override {
    RosTest::SetUp();
    varnel_protocol::RegisterAll();
    server_node_ = NewNode(NewContext(), "server");
    client_node_ = NewNode(NewContext(), "client");
    action_ = "/" + dds_env::Unique("action");
  }
  // Spinners go first so that no callback, each of which captures this, runs while the client and
  // server are destroyed.
  void TearDown() override {
    spinners_.clear();
    client_.reset();
    server_.reset();
  }

  // ASSERTs in this void method return only from Start, which is why each test wraps the call in
  // ASSERT_NO_FATAL_FAILURE.
  void Start(ros::ActionServer::Options options = {}) {
    ros::ActionServer::Callbacks cb;
    // Counts every goal the server is asked about, accepted or not; a goal whose TaskName is
    // "refuse" is rejected here.
    cb.on_goal = [this](const ros::GoalID&, const types::Message& goal) {
      ++goals_seen_;
      const auto& g = types::MessageCast<ArmTaskDecision_Goal>(goal, Type().Goal());
      return g.TaskName == "refuse" ? ros::GoalResponse::kReject : ros::GoalResponse::kAccept;
    };
    // Keeps each accepted goal's handle for the test to drive; runs on a spinner thread, hence the
    // lock.
    cb.on_accepted = [this](std::shared_ptr<ros::ServerGoalHandle> goal) {
      std::lock_guard lock(mu_);
      handles_.push_back(std::move(goal));
    };
    // Goals sent with RetractArm set refuse cancellation, which is how the cancel test keeps one
    // goal executing.
    cb.on_cancel = [this](const std::shared_ptr<ros::ServerGoalHandle>& goal) {
      const auto& g = types::MessageCast<ArmTaskDecision_Goal>(goal->goal(), Type().Goal());
      return g.RetractArm ? ros::CancelResponse::kReject : ros::CancelResponse::kAccept;
    };
    auto server = ros::ActionServer::Create(server_node_, action_, Type(), cb, options);
    ASSERT_TRUE(server.ok()) << server.error().message();
    server_ = *server;
    ros::ActionClient::Options client_options;
    client_options.on_feedback = [this](const ros::GoalID& id, const types::Message& m) {
      std::lock_guard lock(mu_);
      const auto& fm = types::MessageCast<varnel_protocol_action::ArmTaskDecision_FeedbackMessage>(
          m, Type().FeedbackMessage());
      // The id inside the feedback message must match the id the client hands to the callback.
      EXPECT_EQ(fm.GoalID.Uuid, id);
      feedback_.emplace_back(id, fm.Feedback.RunStage);
    };
    auto client = ros::ActionClient::Create(client_node_, action_, Type(), client_options);
    ASSERT_TRUE(client.ok()) << client.error().message();
    client_ = *client;
    spinners_.push_back(std::make_unique<ros::Spinner>(server_node_));
    spinners_.push_back(std::make_unique<ros::Spinner>(client_node_));
    // Goals are sent only after discovery, so the first SendGoal is not lost to an unmatched
    // server.
    ASSERT_TRUE(client_->WaitForActionServer(Timeout(10s)).ok());
  }

  // Sends a goal and returns the server's handle of it.
  std::shared_ptr<ros::ServerGoalHandle> Accepted(const std::string& name = "", bool retract = false) {
    ArmTaskDecision_Goal goal;
    goal.TaskName = name;
    goal.RetractArm = retract;
    auto sent = client_->SendGoal(Timeout(10s), goal);
    EXPECT_TRUE(sent.status.ok() && sent.accepted()) << sent.status.message();
    std::shared_ptr<ros::ServerGoalHandle> handle;
    // on_accepted may run after SendGoal has returned, so poll the stored handles until the sent
    // id appears; the result stays null if it never does.
    EXPECT_TRUE(Eventually([&] {
      std::lock_guard lock(mu_);
      for (const auto& h : handles_) {
        if (h->goal_id() == sent.goal_id) handle = h;
      }
      return handle != nullptr;
    }));
    return handle;
  }

  // Blocks until the goal ends or the call times out; on failure it records a test failure and
  // returns a default response.
  ArmTaskDecision_GetResult_Response Result(const ros::GoalID& id) {
    auto got = client_->GetResult(Timeout(10s), id);
    EXPECT_TRUE(got.ok()) << got.error().message();
    if (!got.ok()) return ArmTaskDecision_GetResult_Response();
    return types::MessageCast<ArmTaskDecision_GetResult_Response>(**got, Type().GetResult().Response());
  }

  // With a zero goal id, a stamp of 0 cancels every goal and any other stamp cancels the goals
  // accepted up to it, as the cancel cases show.
  Cancel CancelRequest(const ros::GoalID& id, std::chrono::nanoseconds stamp) {
    action_msgs_srv::CancelGoal_Request request(types::kZeroValued);
    request.GoalInfo.GoalId.Uuid = id;
    // The stamp is split into the seconds and nanoseconds fields of the request's time stamp.
    types::SplitStamp(stamp, &request.GoalInfo.Stamp.Sec, &request.GoalInfo.Stamp.Nanosec);
    auto answer = client_->CancelGoal(Timeout(10s), request);
    EXPECT_TRUE(answer.ok()) << answer.error().message();
    return answer.ok() ? *answer : Cancel();
  }

  // Ids in the order the answer lists them, so they compare directly with the expected vectors.
  static std::vector<ros::GoalID> Ids(const Cancel& c) {
    std::vector<ros::GoalID> ids;
    for (const auto& info : c.GoalsCanceling) ids.push_back(info.GoalId.Uuid);
    return ids;
  }

  std::shared_ptr<ros::Node> server_node_;
  std::shared_ptr<ros::Node> client_node_;
  std::string action_;
  std::shared_ptr<ros::ActionServer> server_;
  std::shared_ptr<ros::ActionClient> client_;
  std::vector<std::unique_ptr<ros::Spinner>> spinners_;
  // Atomic because on_goal runs on a spinner thread while the test reads it.
  std::atomic<int> goals_seen_{0};
  // Guards handles_ and feedback_, which spinner threads append to.
  std::mutex mu_;
  std::vector<std::shared_ptr<ros::ServerGoalHandle>> handles_;
  std::vector<std::pair<ros::GoalID, std::int32_t>> feedback_;
};

TEST_F(Actions, AGoalMovesThroughItsStatesAndEveryWaiterGetsItsResult) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto goal = Accepted("tool change");
  ASSERT_NE(goal, nullptr);
  EXPECT_EQ(types::MessageCast<ArmTaskDecision_Goal>(goal->goal(), Type().Goal()).TaskName, "tool change");
  EXPECT_EQ(goal->state(), ros::GoalState::kAccepted);

  // Only the moves the goal's state allows.
  core::Status early = goal->Succeed(ResultWith("early"));
  // A goal must be executing before it can succeed; the message names the goal and its current
  // state.
  EXPECT_EQ(early.code(), core::Code::kFailedPrecondition);
  EXPECT_EQ(early.message(), "goal " + ros::GoalIDText(goal->goal_id()) + " cannot succeed when accepted");
  ASSERT_TRUE(goal->Execute().ok());
  // Execute is allowed only from kAccepted, so a second call fails.
  EXPECT_FALSE(goal->Execute().ok());
  EXPECT_TRUE(
      Eventually([&] { return client_->LastKnownState(goal->goal_id()) == ros::GoalState::kExecuting; }));

  ArmTaskDecision_Feedback stage;
  stage.RunStage = 2;
  ASSERT_TRUE(goal->PublishFeedback(stage).ok());
  // Feedback of the wrong message type is refused before anything is published.
  EXPECT_EQ(goal->PublishFeedback(ResultWith("")).code(), core::Code::kInvalidArgument);
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard lock(mu_);
    return feedback_.size() == 1 && feedback_[0] == std::pair{goal->goal_id(), 2};
  }));

  // Two calls wait for the result; both get it when the goal ends.
  std::vector<ArmTaskDecision_GetResult_Response> waited(2);
  std::vector<std::thread> waiters;
  // waited is sized before the threads start, so each waiter's pointer into it stays valid.
  for (auto& w : waited) waiters.emplace_back([&, out = &w] { *out = Result(goal->goal_id()); });
  // Gives both GetResult requests time to reach the server, so they wait on the goal rather than
  // find it already ended.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(goal->Succeed(ArmTaskDecision_Feedback()).code(), core::Code::kInvalidArgument);
  ASSERT_TRUE(goal->Succeed(ResultWith("done")).ok());
  for (auto& w : waiters) w.join();
  for (const auto& w : waited) {
    // 4, 5 and 6 are the action_msgs GoalStatus values for succeeded, canceled and aborted.
    EXPECT_EQ(w.Status, 4);
    EXPECT_EQ(w.Result, ResultWith("done"));
  }
  EXPECT_EQ(Result(goal->goal_id()).Result, ResultWith("done"));  // and later, at once
  EXPECT_EQ(goal->Abort(ResultWith("")).code(), core::Code::kFailedPrecondition);
  // Ending the goal finishes its context, which is what running work waits on.
  EXPECT_TRUE(goal->context()->Done());
  EXPECT_TRUE(
      Eventually([&] { return client_->LastKnownState(goal->goal_id()) == ros::GoalState::kSucceeded; }));

  // A goal handle outlives its server harmlessly.
  auto held = Accepted();
  // The handle still holds its goal after the server goes; each call on it reports the server gone
  // and its state reads as unknown.
  server_.reset();
  EXPECT_TRUE(held->context()->Done());
  EXPECT_EQ(held->Execute().message(), "the action server is gone");
  EXPECT_EQ(held->state(), ros::GoalState::kUnknown);
}

TEST_F(Actions, CancelRequestsPickGoalsByIdAndByStamp) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto a = Accepted();
  auto b = Accepted();
  auto c = Accepted();
  auto done = Accepted();
  auto kept = Accepted("", /*retract=*/true);  // the server refuses to cancel it
  ASSERT_TRUE(a && b && c && done && kept);
  for (const auto& g : {a, b, c, done, kept}) ASSERT_TRUE(g->Execute().ok());
  // Ending this goal before any cancel request makes it answer ERROR_GOAL_TERMINATED.
  ASSERT_TRUE(done->Succeed(ResultWith("")).ok());
  auto unknown = ros::NewGoalID();
  ASSERT_TRUE(unknown.ok());

  struct Case {
    std::string what;
    ros::GoalID id;
    std::chrono::nanoseconds stamp;
    std::int8_t code;
    std::vector<ros::GoalID> canceling;
  };
  const ros::GoalID zero{};
  // The cases run in order and build on each other: a is already canceling by the fourth case, so
  // that one is rejected; the stamp case picks only b, since a is canceling and c was accepted
  // after b; the last catches only c, because done has ended, kept refuses and a and b are
  // canceling.
  const std::vector<Case> cases = {
      {"an unknown goal", *unknown, 0ns, Cancel::ERROR_UNKNOWN_GOAL_ID, {}},
      {"an ended goal", done->goal_id(), 0ns, Cancel::ERROR_GOAL_TERMINATED, {}},
      {"one goal by its id", a->goal_id(), 0ns, Cancel::ERROR_NONE, {a->goal_id()}},
      {"a goal being cancelled already", a->goal_id(), 0ns, Cancel::ERROR_REJECTED, {}},
      {"the goals accepted up to a stamp", zero, b->accepted_at(), Cancel::ERROR_NONE, {b->goal_id()}},
      {"every goal", zero, 0ns, Cancel::ERROR_NONE, {c->goal_id()}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Cancel answer = CancelRequest(k.id, k.stamp);
    EXPECT_EQ(answer.ReturnCode, k.code);
    EXPECT_EQ(Ids(answer), k.canceling);
  }
  for (const auto& g : {a, b, c}) {
    EXPECT_EQ(g->state(), ros::GoalState::kCanceling);
    // Accepting a cancel finishes the goal's context while its state stays kCanceling until the
    // goal ends.
    EXPECT_TRUE(g->context()->Done());  // the work learns of the cancellation
  }
  EXPECT_EQ(kept->state(), ros::GoalState::kExecuting);
  EXPECT_FALSE(kept->context()->Done());

  ASSERT_TRUE(a->Canceled(ResultWith("stopped")).ok());
  // Ending a canceling goal with Canceled reports status 5.
  EXPECT_EQ(Result(a->goal_id()).Status, 5);
  ASSERT_TRUE(b->Succeed(ResultWith("finished anyway")).ok());  // a cancelled goal may still end well
  EXPECT_EQ(Result(b->goal_id()).Status, 4);
}

TEST_F(Actions, TheServerRefusesAKnownGoalIdAndTheClientAGoalOfAnotherType) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto id = ros::NewGoalID();
  ASSERT_TRUE(id.ok());
  // The client may choose the goal id; the first goal with it is accepted.
  EXPECT_TRUE(client_->SendGoal(Timeout(10s), *id, ArmTaskDecision_Goal()).accepted());
  auto again = client_->SendGoal(Timeout(10s), *id, ArmTaskDecision_Goal());
  ASSERT_TRUE(again.status.ok()) << again.status.message();
  // A repeated id is refused without on_goal being called again, so goals_seen_ stays at 1.
  EXPECT_FALSE(again.accepted());
  EXPECT_EQ(goals_seen_, 1);

  auto wrong = client_->SendGoal(Timeout(10s), varnel_protocol_srv::JogMove_Request());
  // A request of another type is refused by the client before anything is sent, so it leaves no
  // response.
  EXPECT_EQ(wrong.status.code(), core::Code::kInvalidArgument);
  EXPECT_EQ(wrong.response, nullptr);
  ArmTaskDecision_Goal refused;
  refused.TaskName = "refuse";
  EXPECT_FALSE(client_->SendGoal(Timeout(10s), refused).accepted());
  EXPECT_EQ(goals_seen_, 2);  // the wrong one never went out
}

TEST_F(Actions, AnEndedGoalIsForgottenAfterItsResultTimeout) {
  ros::ActionServer::Options options;
  // Ended goals are kept for 300 ms before the server drops them.
  options.result_timeout = 300ms;
  ASSERT_NO_FATAL_FAILURE(Start(options));
  auto goal = Accepted();
  ASSERT_TRUE(goal->Execute().ok());
  ASSERT_TRUE(goal->Abort(ResultWith("failed")).ok());
  EXPECT_EQ(Result(goal->goal_id()).Status, 6);
  // Waits past the 300 ms result timeout.
  std::this_thread::sleep_for(400ms);
  // Once the goal is forgotten, the answer carries status 0, the action_msgs value for an unknown
  // goal.
  EXPECT_EQ(Result(goal->goal_id()).Status, 0);
  EXPECT_EQ(goal->state(), ros::GoalState::kUnknown);
  EXPECT_TRUE(server_->Goals().empty());
  // The status array no longer lists it.
  EXPECT_TRUE(Eventually([&] { return !client_->LastKnownState(goal->goal_id()).has_value(); }));
}

}  // namespace
