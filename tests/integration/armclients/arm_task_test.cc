// The typed action client against the simulated arm's task action over real DDS on loopback: tasks
// accepted with feedback and results, rejected goals, and the cancellation of every goal by a zero
// goal id and a zero stamp.

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "arm_fixture.h"
#include "armclients/arm_task_decision_client.h"

namespace {

using namespace arm_test;
using sim_arm::Task;
using varnel_protocol_action::ArmTaskDecision_Goal;
using varnel_protocol_action::ArmTaskDecisionClient;
namespace names = sim_arm::names;

// The values of the ROS 2 action goal status for unknown, succeeded, canceled and aborted,
// compared against the Status of a get-result response.
constexpr std::int8_t kUnknown = 0, kSucceeded = 4, kCanceled = 5, kAborted = 6;

// A scripted task that runs for run_time and reports one feedback per stage. The tests expect the
// stages to arrive numbered from 1 up to stages.
Task Runs(std::chrono::milliseconds run_time, int stages) {
  Task task;
  task.run_time = run_time;
  task.stages = stages;
  return task;
}

// Takes the task by value and marks it to fail with this code and message. The result is then
// expected to carry Status false, together with the same code and message.
Task Fails(Task task, std::int32_t code, std::string message) {
  task.fail = true;
  task.code = code;
  task.message = std::move(message);
  return task;
}

class ArmTask : public ArmTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ArmTest::SetUp());
    ArmTaskDecisionClient::Options options;
    // Feedback arrives on the spinner's thread while the test thread reads it, so every access to
    // feedback_ holds mu_.
    options.on_feedback = [this](const types::GoalID& id,
                                 const varnel_protocol_action::ArmTaskDecision_Feedback& f) {
      std::lock_guard lock(mu_);
      feedback_[id].push_back(f.RunStage);
    };
    // Name adds the run's prefix, so this client reaches only this run's simulated arm.
    auto client = varnel_protocol_action::NewArmTaskDecisionClient(node_, Name(names::kArmTask), options);
    ASSERT_TRUE(client.ok()) << client.error().message();
    client_ = std::move(*client);
    // Feedback is volatile: a goal sent before the feedback topic is matched could lose its first.
    ASSERT_TRUE(client_->action_client().WaitForActionServer(ros_test::Timeout(10s)).ok());
  }

  // A tool-change goal as the server sends it.
  static ArmTaskDecision_Goal ToolChange(std::int32_t cmd) {
    ArmTaskDecision_Goal goal;
    goal.CmdId = cmd;
    goal.TaskMode = 6;
    return goal;
  }

  std::vector<std::int32_t> FeedbackOf(const types::GoalID& id) {
    std::lock_guard lock(mu_);
    // Returns a copy taken under the lock. For an id with no feedback yet, operator[] inserts an
    // empty list, which the test then compares as empty.
    return feedback_[id];
  }

  std::unique_ptr<ArmTaskDecisionClient> client_;
  std::mutex mu_;
  std::map<types::GoalID, std::vector<std::int32_t>> feedback_;
};

TEST_F(ArmTask, AnAcceptedTaskReportsItsStagesAndEndsAsScripted) {
  struct Case {
    std::string what;
    Task task;
    std::int8_t status;
    bool result_status;
    std::int32_t code;
    std::string errmsg;
  };
  // Each case scripts the arm, then checks the result status, the result fields and the feedback
  // stages.
  const std::vector<Case> cases = {
      {"success", Runs(150ms, 3), kSucceeded, true, 0, ""},
      {"failure", Fails(Runs(100ms, 2), 7, "no brush in the dock"), kAborted, false, 7,
       "no brush in the dock"},
  };
  // Collects goal ids across the cases, so that an id handed out twice fails the insert below.
  std::set<types::GoalID> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The script must be set before the goal is sent, because the arm runs whatever task is set
    // when the goal arrives.
    arm_->SetTask(c.task);
    auto sent = client_->SendGoal(ros_test::Timeout(10s), ToolChange(3));
    ASSERT_TRUE(sent.status.ok()) << sent.status.message();
    ASSERT_TRUE(sent.response.has_value());
    EXPECT_TRUE(sent.response->Accepted);
    EXPECT_GT(sent.response->Stamp.Sec, 0);
    EXPECT_FALSE(ros::IsZeroGoalID(sent.goal_id));
    EXPECT_TRUE(ids.insert(sent.goal_id).second) << "goal ids repeat";

    auto result = client_->GetResult(ros_test::Timeout(10s), sent.goal_id);
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->Status, c.status);
    EXPECT_EQ(result->Result.Status, c.result_status);
    EXPECT_EQ(result->Result.StatusCode, c.code);
    EXPECT_EQ(result->Result.Errmsg, c.errmsg);

    std::vector<std::int32_t> stages;
    // For example, stages 3 gives the expected list {1, 2, 3}.
    for (int i = 1; i <= c.task.stages; ++i) stages.push_back(i);
    // Checked with Eventually, because feedback may still be arriving after the result has come
    // back.
    EXPECT_TRUE(ros_test::Eventually([&] { return FeedbackOf(sent.goal_id) == stages; }))
        << "feedback: " << FeedbackOf(sent.goal_id).size() << " stages";

    // The arm saw the goal as sent, under the id the client chose.
    const std::string id = "id=" + ros::GoalIDText(sent.goal_id);
    auto seen = arm_->ObservationsOf(names::kArmTask);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, "goal");
    // rfind with position 0 only matches at the start, so this tests that the detail begins with
    // the id followed by the goal's fields.
    EXPECT_EQ(seen[0].detail.rfind(id + " {cmd_id: 3, task_mode: 6, aim_trash: {", 0), 0u) << seen[0].detail;
    EXPECT_EQ(seen[1].Line(), "result " + std::string(names::kArmTask) + " " + id);
    // Clears the log so that seen[0] in the next case is that case's own goal.
    arm_->ClearObservations();
  }
}

TEST_F(ArmTask, ARejectedGoalIsAnsweredAndHasNoResult) {
  Task reject;
  reject.reject = true;
  arm_->SetTask(reject);
  auto sent = client_->SendGoal(ros_test::Timeout(10s), ToolChange(5));
  ASSERT_TRUE(sent.status.ok()) << sent.status.message();
  ASSERT_TRUE(sent.response.has_value());
  EXPECT_FALSE(sent.response->Accepted);
  // The arm's first observation of the action is the goal it refused.
  EXPECT_EQ(arm_->ObservationsOf(names::kArmTask).at(0).outcome, "rejected");

  // The server does not know the goal: its result comes at once, status unknown.
  auto result = client_->GetResult(ros_test::Timeout(10s), sent.goal_id);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->Status, kUnknown);
  EXPECT_FALSE(result->Result.Status);
  EXPECT_EQ(arm_->RunningTasks(), 0u);
}

TEST_F(ArmTask, AZeroGoalIdWithAZeroStampCancelsEveryRunningTask) {
  // Ten minutes keeps both tasks running for the whole test, so only the cancel can end them.
  arm_->SetTask(Runs(10min, 1));
  std::vector<types::GoalID> ids;
  for (int cmd : {1, 2}) {
    auto sent = client_->SendGoal(ros_test::Timeout(10s), ToolChange(cmd));
    ASSERT_TRUE(sent.status.ok() && sent.response->Accepted) << sent.status.message();
    ids.push_back(sent.goal_id);
  }
  ASSERT_TRUE(ros_test::Eventually([&] { return arm_->RunningTasks() == 2; }));

  // Waiting for the result of a long task ends with the caller's context; the task goes on.
  auto waited = client_->GetResult(ros_test::Timeout(300ms), ids[0]);
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().code(), core::Code::kDeadlineExceeded);
  EXPECT_EQ(arm_->RunningTasks(), 2u);

  // Starts as an error, so if the waiter never assigns a result, the check further down fails.
  core::Result<varnel_protocol_action::ArmTaskDecision_GetResult_Response> result =
      core::Error::Plain("none");
  // This request for the result of the second goal stays pending until the cancel ends that goal.
  std::thread waiter([&] { result = client_->GetResult(ros_test::Timeout(10s), ids[1]); });
  // Waits until the arm has seen both goals and both result requests, so that the cancel is sent
  // only after the waiter's request is pending.
  ASSERT_TRUE(arm_->WaitFor(names::kArmTask, 4, 10s).size() >= 4);  // two goals, two result requests

  // A request built from zero values carries a zero goal id and a zero stamp, which asks the arm
  // to cancel every goal it holds.
  auto canceled =
      client_->CancelGoal(ros_test::Timeout(10s), action_msgs_srv::CancelGoal_Request(types::kZeroValued));
  // Joined before the result is read, because the waiter thread assigns it.
  waiter.join();
  ASSERT_TRUE(canceled.ok()) << canceled.error().message();
  EXPECT_EQ(canceled->ReturnCode, action_msgs_srv::CancelGoal_Response::ERROR_NONE);
  std::set<types::GoalID> canceling;
  for (const auto& info : canceled->GoalsCanceling) canceling.insert(info.GoalId.Uuid);
  // Both goals, and only those two, must be listed as canceling.
  EXPECT_EQ(canceling, std::set<types::GoalID>(ids.begin(), ids.end()));
  auto cancels = arm_->ObservationsOf(names::kArmTask);
  EXPECT_TRUE(std::any_of(cancels.begin(), cancels.end(), [](const sim_arm::Observation& o) {
    // The arm must have received the request exactly as zero values, with a zero id and a zero
    // stamp.
    return o.kind == "cancel" && o.detail == "goal_id=00000000-0000-0000-0000-000000000000 stamp=0.000000000";
  }));

  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->Status, kCanceled);
  EXPECT_FALSE(result->Result.Status);
  EXPECT_EQ(result->Result.Errmsg, "task canceled");
  // Checked with Eventually, because the client learns the canceled state from the arm's status
  // messages, which may come a moment later.
  EXPECT_TRUE(ros_test::Eventually([&] {
    return client_->action_client().LastKnownState(ids[0]) == ros::GoalState::kCanceled &&
           client_->action_client().LastKnownState(ids[1]) == ros::GoalState::kCanceled;
  }));
  // The task threads end a moment after their goals are canceled.
  EXPECT_TRUE(ros_test::Eventually([&] { return arm_->RunningTasks() == 0u; }));

  // With nothing left to cancel the request is answered, not failed.
  auto again =
      client_->CancelGoal(ros_test::Timeout(10s), action_msgs_srv::CancelGoal_Request(types::kZeroValued));
  ASSERT_TRUE(again.ok()) << again.error().message();
  // The second request finds no goal to cancel, and is answered with ERROR_REJECTED and an empty
  // list.
  EXPECT_EQ(again->ReturnCode, action_msgs_srv::CancelGoal_Response::ERROR_REJECTED);
  EXPECT_TRUE(again->GoalsCanceling.empty());
}

TEST_F(ArmTask, AnInvalidActionNameGivesAnErrorAndNoClient) {
  // This name must be refused with an invalid-argument error before any client is made.
  auto client = varnel_protocol_action::NewArmTaskDecisionClient(node_, "/varnelpro action/arm_task");
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error().code(), core::Code::kInvalidArgument);
}

}  // namespace
