// The bridge's service and action calls against the simulated arm: the requests the arm receives,
// the records the calls write, the task centre's status, the automatic task, and the ends of a wait
// (the call timeout for service calls, the caller's context for a task's result).

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>

#include "action_msgs/srv/detail/cancel_goal__struct.h"
#include "bridge_fixture.h"
#include "ros/action/goal.h"
#include "ros/publisher.h"
#include "ros/service_server.h"
#include "rosidl/c_message.h"

namespace {

using namespace bridge_test;
using namespace std::chrono_literals;
using sim_arm::Answer;
using sim_arm::Task;
namespace names = sim_arm::names;

class Calls : public BridgeTest {};

TEST_F(Calls, SetBoolCallsSendTheirValueAndLogRequestAndAnswer) {
  using Call = std::function<core::Result<std_srvs_srv::SetBool_Response>(ros::Ros&, bool)>;
  struct Case {
    std::string_view service;
    Call call;
    bool value;
    Answer answer;
    std::string first;
    std::string second;  // empty: the call writes one record only
    bool success;
  };
  const core::ContextPtr bg = core::Context::Background();
  const Case cases[] = {
      {names::kEstop, [&](ros::Ros& r, bool v) { return r.LockOrUnLockArm(bg, v); }, true,
       Answer::Success("locked"), "lockArmService lock is true", "", true},
      {names::kEstop, [&](ros::Ros& r, bool v) { return r.LockOrUnLockArm(bg, v); }, false,
       Answer::Failure("arm busy"), "lockArmService lock is false", "", false},
      {names::kCanfdOpen, [&](ros::Ros& r, bool v) { return r.SwitchModel(bg, v); }, true,
       Answer::Success("on"), "switchStateService isRealTime is true",
       "switchStateService ret: &{true on}, err: <nil>", true},
      {names::kCanfdOpen, [&](ros::Ros& r, bool v) { return r.SwitchModel(bg, v); }, false,
       Answer::Failure("no can"), "switchStateService isRealTime is false",
       "switchStateService ret: &{false no can}, err: <nil>", false},
      {names::kArmSavePose, [&](ros::Ros& r, bool v) { return r.SlaveReturnSavePose(bg, v); }, true,
       Answer::Success("saved"), "slaveReturnSavePoseService is true",
       "slaveReturnSavePoseService ret: &{true saved}, err: <nil>", true},
      {names::kForceFeedback, [&](ros::Ros& r, bool v) { return r.OpenForceFeedback(bg, v); }, false,
       Answer::Success("off"), "OpenForceFeedbackService is false",
       "OpenForceFeedbackService ret: &{true off}, err: <nil>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    arm_->SetAnswer(c.service, c.answer);
    arm_->ClearObservations();
    ros_test::ClearLog();
    auto response = c.call(*bridge_, c.value);
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response->Success, c.success);
    EXPECT_EQ(response->Message, c.answer.message);
    auto calls = arm_->ObservationsOf(c.service);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].detail, c.value ? "{data: true}" : "{data: false}");
    std::vector<std::string> expected = {c.first};
    if (!c.second.empty()) expected.push_back(c.second);
    std::vector<std::string> infos;
    for (const Record& r : Records()) {
      if (r.level == "INFO") infos.push_back(r.message);
    }
    EXPECT_EQ(infos, expected);
    // Each record names the bridge's own source as its call site.
    for (std::string_view line : ros_test::LogLines()) {
      EXPECT_NE(line.find("src/rosbridge/calls.cc:"), std::string_view::npos) << line;
    }
  }
}

TEST_F(Calls, JogCallsCarryTheBodysFieldsAndReturnAFailedJogAsAnAnswer) {
  arm_control::JogMove body;
  body.set_joint1(1);
  body.set_joint2(-2);
  body.set_joint3(3);
  body.set_joint4(4);
  body.set_joint5(5);
  body.set_joint6(6);
  body.set_x(10);
  body.set_y(20);
  body.set_z(-30);
  body.set_controltype(1);

  arm_->SetAnswer(names::kJogMove, Answer::Failure("joint limit"));
  auto jog = bridge_->JogMove(core::Context::Background(), body);
  ASSERT_TRUE(jog.ok()) << jog.error().message();
  EXPECT_EQ(jog->Success, 1);  // a failure to the arm, but the caller decides
  EXPECT_EQ(jog->Message, "joint limit");

  arm_->SetAnswer(names::kJogPositionMove, Answer::Success("moved"));
  auto axis = bridge_->JogMoveAxis(core::Context::Background(), body);
  ASSERT_TRUE(axis.ok()) << axis.error().message();
  EXPECT_EQ(axis->Success, 0);

  auto joints = arm_->ObservationsOf(names::kJogMove);
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(joints[0].detail, "{joint1: 1, joint2: -2, joint3: 3, joint4: 4, joint5: 5, joint6: 6}");
  auto position = arm_->ObservationsOf(names::kJogPositionMove);
  ASSERT_EQ(position.size(), 1u);
  EXPECT_EQ(position[0].detail, "{x: 10, y: 20, z: -30}");

  const std::string text = body.ShortDebugString();
  EXPECT_EQ(Count("INFO", "JogMove is " + text), 1);
  EXPECT_EQ(Count("INFO", "JogMove ret: &{1 joint limit}, err: <nil>"), 1);
  EXPECT_EQ(Count("INFO", "JogAxisMove is " + text), 1);
  EXPECT_EQ(Count("INFO", "JogAxisMove ret: &{0 moved}, err: <nil>"), 1);
}

TEST_F(Calls, TaskCentreCallsNameTheirEnumsAndTurnAFailedStatusIntoAnError) {
  const core::ContextPtr bg = core::Context::Background();
  auto plain = bridge_->DoTaskCenter(bg, robot_common::MODEL_MANUAL, robot_common::CMD_ARM_TELE_START, "ab");
  ASSERT_TRUE(plain.ok()) << plain.error().message();
  EXPECT_EQ(Count("INFO", "doTaskService modelID is MODEL_MANUAL, cmdID is CMD_ARM_TELE_START"), 1);
  auto unnamed = bridge_->DoTaskCenter(bg, static_cast<robot_common::RobotModelID>(9999),
                                       static_cast<robot_common::RobotCmd>(88888), "");
  ASSERT_TRUE(unnamed.ok()) << unnamed.error().message();
  EXPECT_EQ(Count("INFO", "doTaskService modelID is 9999, cmdID is 88888"), 1);

  struct Case {
    std::string what;
    std::function<core::Status()> call;
    Answer answer;
    std::string cmd;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"start, status 0 whatever errmsg", [&] { return bridge_->StartArmControl(bg); },
       Answer::Success("not empty"), "507", ""},
      {"start, status 1", [&] { return bridge_->StartArmControl(bg); }, Answer::Failure("arm not ready"),
       "507", "center: arm not ready"},
      {"stop, status 0", [&] { return bridge_->StopArmControl(bg); }, Answer::Success(), "508", ""},
      {"stop, status 1", [&] { return bridge_->StopArmControl(bg); }, Answer::Failure("busy"), "508",
       "center: busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arm_->SetAnswer(names::kDoTask, c.answer);
    arm_->ClearObservations();
    const core::Status st = c.call();
    EXPECT_EQ(st.message(), c.error);
    // Only the task centre's own refusal says that the command did not take effect.
    EXPECT_EQ(!st.ok() && st.error().Is(teleop::TaskCenterRefused()), !c.error.empty());
    auto calls = arm_->ObservationsOf(names::kDoTask);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].detail, "{model_id: 7, cmd: " + c.cmd + ", biz_data: []}");
  }
  arm_->ClearObservations();
  (void)bridge_->DoTaskCenter(bg, robot_common::MODEL_MANUAL, robot_common::CMD_ARM_TELE_STOP, "ab");
  auto calls = arm_->ObservationsOf(names::kDoTask);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].detail, "{model_id: 7, cmd: 508, biz_data: [97, 98]}");
}

std::string GoalText(int cmd_id) {
  const std::string pose = "{{0 0 0} {0 0 0 1}}";
  return "send goal: {" + std::to_string(cmd_id) + " 6 {0 0 0 false " + pose + " " + pose + " " + pose +
         " {0 0 0}}    false}";
}

TEST_F(Calls, AutomaticTaskSendsTheToolChangeAndReturnsTheResult) {
  struct Case {
    arm_control::AutomaticDressChange change;
    int cmd_id;
  };
  for (const Case& c : {Case{arm_control::Release, 0}, Case{arm_control::Toilet_brush, 3}}) {
    SCOPED_TRACE(c.change);
    arm_->ClearObservations();
    ros_test::ClearLog();
    auto result = bridge_->DoAutoTask(core::Context::Background(), c.change);
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->Status, 4);  // succeeded
    EXPECT_TRUE(result->Result.Status);

    auto goals = arm_->ObservationsOf(names::kArmTask);
    ASSERT_GE(goals.size(), 1u);
    EXPECT_EQ(goals[0].kind, "goal");
    EXPECT_NE(goals[0].detail.find("{cmd_id: " + std::to_string(c.cmd_id) + ", task_mode: 6, "),
              std::string::npos)
        << goals[0].detail;

    const std::vector<std::string> infos = Messages("INFO", "");
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_EQ(infos[0], GoalText(c.cmd_id));
    EXPECT_TRUE(std::regex_match(infos[1], std::regex(R"(send goal resp: \{true \{\d+ \d+\}\})")))
        << infos[1];
    EXPECT_TRUE(std::regex_match(infos[2], std::regex(R"(get result id: \[(\d+ ){15}\d+\])"))) << infos[2];
    EXPECT_EQ(infos[3], "got result: &{4 {true 0 }}");
  }
}

TEST_F(Calls, ARejectedGoalFailsWithoutAskingForAResult) {
  Task task;
  task.reject = true;
  arm_->SetTask(task);
  auto result = bridge_->DoAutoTask(core::Context::Background(), arm_control::Cloth_1);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "goal was rejected");
  EXPECT_EQ(Messages("INFO", "send goal resp: {false ").size(), 1u);
  EXPECT_TRUE(Messages("INFO", "get result id: ").empty());
  for (const auto& o : arm_->ObservationsOf(names::kArmTask)) EXPECT_NE(o.kind, "result");
}

TEST_F(Calls, CancelAutoTaskCancelsEveryGoalAndEndsARunningTask) {
  // Nothing running: the arm has nothing to cancel, which the call does not read.
  EXPECT_TRUE(bridge_->CancelAutoTask(core::Context::Background()).ok());
  EXPECT_EQ(Count("INFO", "CancelAutoTask err is <nil>"), 1);

  Task task;
  task.run_time = std::chrono::minutes(10);
  arm_->SetTask(task);
  auto running = std::async(std::launch::async, [&] {
    return bridge_->DoAutoTask(core::Context::Background(), arm_control::Opening_tool);
  });
  ASSERT_TRUE(ros_test::Eventually([&] { return arm_->RunningTasks() == 1; }));
  EXPECT_TRUE(bridge_->CancelAutoTask(core::Context::Background()).ok());
  EXPECT_EQ(Count("INFO", "CancelAutoTask err is <nil>"), 2);

  auto result = running.get();
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->Status, 5);  // canceled
  EXPECT_EQ(result->Result.Errmsg, "task canceled");
  std::vector<std::string> cancels;
  for (const auto& o : arm_->ObservationsOf(names::kArmTask)) {
    if (o.kind == "cancel") cancels.push_back(o.detail);
  }
  const std::string all = "goal_id=" + ros::GoalIDText(ros::GoalID{}) + " stamp=0.000000000";
  EXPECT_EQ(cancels, std::vector<std::string>({all, all}));
}

// The status arrays on the action's status topic, as another client of the arm sees them.
class StatusWatch {
 public:
  ros::ActionClient::StatusCallback Callback() {
    return [this](const action_msgs_msg::GoalStatusArray& status) {
      std::lock_guard lock(mu_);
      arrays_.push_back(status);
    };
  }
  // Waits until an array that `matches` came.
  bool WaitFor(const std::function<bool(const action_msgs_msg::GoalStatusArray&)>& matches) {
    return ros_test::Eventually(
        [&] {
          std::lock_guard lock(mu_);
          return std::ranges::any_of(arrays_, matches);
        },
        30s);
  }

 private:
  std::mutex mu_;
  std::vector<action_msgs_msg::GoalStatusArray> arrays_;
};

bool Lists(const action_msgs_msg::GoalStatusArray& status, const ros::GoalID& id) {
  return std::ranges::any_of(status.StatusList, [&](const auto& s) { return s.GoalInfo.GoalId.Uuid == id; });
}

// The goal id of the task whose wait began last, from its "get result id: " record.
ros::GoalID LastTaskId(const std::vector<std::string>& records) {
  ros::GoalID id{};
  if (records.empty()) return id;
  std::istringstream in(records.back().substr(records.back().find('[') + 1));
  for (auto& byte : id) {
    int value = 0;
    in >> value;
    byte = static_cast<std::uint8_t>(value);
  }
  return id;
}

TEST_F(Calls, ACancelThatLeavesATaskOfThisServerRunningFails) {
  // The bridge's task refuses every cancel request; a second task, from another client, may accept.
  StatusWatch watch;
  varnel_protocol_action::ArmTaskDecisionClient::Options options;
  options.on_status = watch.Callback();
  auto other = varnel_protocol_action::NewArmTaskDecisionClient(node_, Name(names::kArmTask), options);
  ASSERT_TRUE(other.ok()) << other.error().message();
  // Another publisher of the action's status, such as a second server on its name or a relay.
  auto foreign = ros::Publisher::Create(
      node_, Name(names::kArmTask) + "/_action/status",
      varnel_protocol_action::ArmTaskDecisionTypeSupport::Instance().GoalStatusArray().TypeSupport(),
      ros::ActionStatusQoS());
  ASSERT_TRUE(foreign.ok()) << foreign.error().message();
  const auto& status_type = varnel_protocol_action::ArmTaskDecisionTypeSupport::Instance().GoalStatusArray();

  using Step = std::function<void(const ros::GoalID& task)>;
  struct Case {
    const char* name;
    bool other_task;
    std::string error;
    Step before;   // once the task runs, before the first cancel
    Step between;  // before the second
  };
  const std::string refused = "the arm did not cancel the running automatic task: return code ";
  const auto nothing = [](const ros::GoalID&) {};
  const Case cases[] = {
      {"the arm rejects the request", false, refused + "1 (ERROR_REJECTED)", nothing, nothing},
      {"the arm cancels another task only", true,
       refused + "0 (ERROR_NONE), the task not among the goals canceling", nothing, nothing},
      // An array that leaves the task out tells nothing about it, and later ones that list it change
      // nothing either.
      {"a status array leaves the task out", false, refused + "1 (ERROR_REJECTED)",
       [&](const ros::GoalID& task) {
         ASSERT_TRUE(watch.WaitFor([&](const auto& a) { return Lists(a, task); }));
         action_msgs_msg::GoalStatusArray empty(types::kZeroValued);
         types::CMessage c(status_type);
         c.From(empty);
         ASSERT_TRUE((*foreign)->Publish(c.get()).ok());
         ASSERT_TRUE(watch.WaitFor([](const auto& a) { return a.StatusList.empty(); }));
       },
       [&](const ros::GoalID& task) {
         Task brief;
         brief.stages = 0;
         brief.run_time = 0ms;
         arm_->SetTask(brief);
         auto sent =
             (*other)->SendGoal(core::Context::Background(), varnel_protocol_action::ArmTaskDecision_Goal());
         ASSERT_TRUE(sent.status.ok()) << sent.status.message();
         ASSERT_TRUE(watch.WaitFor([&](const auto& a) {
           return Lists(a, task) && Lists(a, sent.goal_id) &&
                  ros::IsTerminal(static_cast<ros::GoalState>(a.StatusList.back().Status));
         }));
       }},
      // Goals whose request never went out (the call over before it could) are none of the arm's.
      {"64 goals never sent", false, refused + "1 (ERROR_REJECTED)",
       [&](const ros::GoalID&) {
         auto [over, end] = core::Context::WithCancel(core::Context::Background());
         end();
         for (int i = 0; i < 64; ++i) {
           EXPECT_EQ(bridge_->DoAutoTask(over, arm_control::Cloth_1).error().message(), "context canceled");
         }
       },
       nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Task kept;
    kept.run_time = std::chrono::minutes(10);
    kept.refuse_cancel = true;
    arm_->SetTask(kept);
    ros_test::ClearLog();
    // Bounded, so that a failed assertion below does not leave the wait to the test's timeout.
    auto [waiting, stop_waiting] = core::Context::WithCancel(ros_test::Timeout(60s));
    auto running = std::async(std::launch::async, [&, waiting = waiting] {
      return bridge_->DoAutoTask(waiting, arm_control::Opening_tool);
    });
    ASSERT_TRUE(ros_test::Eventually([&] { return !Messages("INFO", "get result id: ").empty(); }, 30s));
    const ros::GoalID task = LastTaskId(Messages("INFO", "get result id: "));
    if (c.other_task) {
      Task cancelable;
      cancelable.run_time = std::chrono::minutes(10);
      arm_->SetTask(cancelable);
      auto sent =
          (*other)->SendGoal(core::Context::Background(), varnel_protocol_action::ArmTaskDecision_Goal());
      ASSERT_TRUE(sent.status.ok()) << sent.status.message();
      ASSERT_TRUE(sent.response->Accepted);
    }
    ASSERT_NO_FATAL_FAILURE(c.before(task));
    ros_test::ClearLog();

    const core::Status st = bridge_->CancelAutoTask(core::Context::Background());
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.message(), c.error);
    EXPECT_EQ(Count("INFO", "CancelAutoTask err is " + c.error), 1);

    // No one waits for the task any more (as when the arm-safe sequence cancels after its stream
    // ended), but it still runs on the arm: the refusal fails the cancel all the same.
    stop_waiting();
    EXPECT_EQ(running.get().error().message(), "context canceled");
    ASSERT_NO_FATAL_FAILURE(c.between(task));
    ros_test::ClearLog();
    const core::Status again = bridge_->CancelAutoTask(core::Context::Background());
    EXPECT_EQ(again.message(), refused + "1 (ERROR_REJECTED)");
    EXPECT_EQ(Count("INFO", "CancelAutoTask err is " + again.message()), 1);
  }
}

// The operator's cancel_task right after its automatic_control: the goal request is still on its way
// when the cancel begins, and the arm takes the goal before it serves the cancel.
TEST_F(Calls, ACancelJudgesAGoalOnItsWayOnceTheArmHasAnsweredIt) {
  struct Case {
    const char* name;
    bool refuse_cancel;
    std::string error;  // of the cancel; empty: success
    int result_status;  // of the task, when the cancel succeeds
  };
  const Case cases[] = {
      {"the arm cancels it", false, "", 5},
      {"the arm refuses to cancel it", true,
       "the arm did not cancel the running automatic task: return code 1 (ERROR_REJECTED)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Task slow;
    slow.run_time = std::chrono::minutes(10);
    slow.refuse_cancel = c.refuse_cancel;
    slow.decide = 1000ms;
    arm_->SetTask(slow);
    arm_->ClearObservations();
    auto [waiting, stop_waiting] = core::Context::WithCancel(ros_test::Timeout(60s));
    auto running = std::async(std::launch::async, [&, waiting = waiting] {
      return bridge_->DoAutoTask(waiting, arm_control::Opening_tool);
    });
    ASSERT_EQ(arm_->WaitFor(names::kArmTask, 1, 30000ms).size(), 1u);  // the arm is deciding

    const core::Status st = bridge_->CancelAutoTask(core::Context::Background());
    EXPECT_EQ(st.message(), c.error);
    if (c.error.empty()) {
      auto result = running.get();
      ASSERT_TRUE(result.ok()) << result.error().message();
      EXPECT_EQ(result->Status, c.result_status);
    } else {
      stop_waiting();
      EXPECT_EQ(running.get().error().message(), "context canceled");
    }
  }
}

TEST_F(Calls, ATaskBeingCancelledOrEndedCountsAsCancelled) {
  const core::ContextPtr bg = core::Context::Background();
  auto other = varnel_protocol_action::NewArmTaskDecisionClient(node_, Name(names::kArmTask));
  ASSERT_TRUE(other.ok()) << other.error().message();
  auto start = [&](const Task& task, const core::ContextPtr& waiting) {
    arm_->SetTask(task);
    ros_test::ClearLog();
    auto running = std::async(std::launch::async, [this, waiting] {
      return bridge_->DoAutoTask(waiting, arm_control::Opening_tool);
    });
    EXPECT_TRUE(ros_test::Eventually([&] { return !Messages("INFO", "get result id: ").empty(); }));
    return running;
  };

  // A task that takes its time to end once cancelled: the arm, as any action server, answers a
  // further cancel with ERROR_REJECTED and no goals, as there is nothing left to cancel.
  Task slow;
  slow.run_time = std::chrono::minutes(10);
  slow.wind_down = std::chrono::minutes(10);
  {
    auto [waiting, stop_waiting] = core::Context::WithCancel(ros_test::Timeout(60s));
    auto running = start(slow, waiting);
    EXPECT_TRUE(bridge_->CancelAutoTask(bg).ok());
    auto answer = (*other)->CancelGoal(bg, action_msgs_srv::CancelGoal_Request(types::kZeroValued));
    ASSERT_TRUE(answer.ok()) << answer.error().message();
    EXPECT_EQ(answer->ReturnCode, action_msgs_srv::CancelGoal_Response::ERROR_REJECTED);
    EXPECT_TRUE(answer->GoalsCanceling.empty());

    // The operator's retry, and cancels at once (the command and the arm-safe sequence).
    EXPECT_TRUE(bridge_->CancelAutoTask(bg).ok());
    std::vector<std::future<core::Status>> cancels;
    for (int i = 0; i < 8; ++i) {
      cancels.push_back(std::async(std::launch::async, [&] { return bridge_->CancelAutoTask(bg); }));
    }
    for (auto& c : cancels) EXPECT_EQ(c.get().message(), "");
    // The same once no one waits for the task any more.
    stop_waiting();
    EXPECT_EQ(running.get().error().message(), "context canceled");
    EXPECT_TRUE(bridge_->CancelAutoTask(bg).ok());
    EXPECT_EQ(Count("INFO", "CancelAutoTask err is <nil>"), 11);
  }

  // Cancelled by another client of the arm: the status topic tells that it is being cancelled.
  {
    auto [waiting, stop_waiting] = core::Context::WithCancel(ros_test::Timeout(60s));
    auto running = start(slow, waiting);
    auto answer = (*other)->CancelGoal(bg, action_msgs_srv::CancelGoal_Request(types::kZeroValued));
    ASSERT_TRUE(answer.ok()) << answer.error().message();
    ASSERT_EQ(answer->GoalsCanceling.size(), 1u);
    EXPECT_TRUE(bridge_->CancelAutoTask(bg).ok());
    stop_waiting();
    EXPECT_EQ(running.get().error().message(), "context canceled");
  }

  // A task that ends by itself after its wait ended, refusing cancels to the last.
  {
    Task brief;
    brief.run_time = 300ms;
    brief.refuse_cancel = true;
    auto [waiting, stop_waiting] = core::Context::WithCancel(ros_test::Timeout(60s));
    auto running = start(brief, waiting);
    stop_waiting();
    EXPECT_EQ(running.get().error().message(), "context canceled");
    ASSERT_TRUE(ros_test::Eventually([&] {
      for (const auto& o : arm_->ObservationsOf(names::kArmTask)) {
        if (o.kind == "task" && o.outcome == "succeeded") return true;
      }
      return false;
    }));
    EXPECT_TRUE(bridge_->CancelAutoTask(bg).ok());
  }

  // Cancels that race the task's own end: whichever comes first, the task ends and the cancel is
  // answered as done.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    Task quick;
    quick.run_time = std::chrono::milliseconds(5 + i);
    quick.stages = 0;
    auto running = start(quick, ros_test::Timeout(60s));
    EXPECT_EQ(bridge_->CancelAutoTask(bg).message(), "");
    auto result = running.get();
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_TRUE(result->Status == 4 || result->Status == 5) << int(result->Status);
  }
}

// The bridge with a call timeout of `kMs` milliseconds, set as the process's setting is.
template <int kMs>
class WithCallTimeout : public BridgeTest {
 protected:
  ros::RosOptions Options() override {
    setenv("ARMCTL_ROS_CALL_TIMEOUT_MS", std::to_string(kMs).c_str(), 1);
    ros::RosOptions options = BridgeTest::Options();
    unsetenv("ARMCTL_ROS_CALL_TIMEOUT_MS");
    return options;
  }
};

using BoundedCalls = WithCallTimeout<300>;

TEST_F(BoundedCalls, AServiceThatNeverAnswersFailsTheCallAfterTheTimeout) {
  arm_->SetAnswer("*", Answer::Silent());
  const core::ContextPtr bg = core::Context::Background();
  struct Case {
    std::string service;
    std::function<core::Status()> call;
  };
  const Case cases[] = {
      {names::kEstop.data(), [&] { return bridge_->LockOrUnLockArm(bg, true).status(); }},
      {names::kCanfdOpen.data(), [&] { return bridge_->SwitchModel(bg, true).status(); }},
      {names::kJogMove.data(), [&] { return bridge_->JogMove(bg, arm_control::JogMove()).status(); }},
      {names::kDoTask.data(), [&] { return bridge_->StartArmControl(bg); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    const core::Status st = c.call();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.code(), core::Code::kDeadlineExceeded);
    EXPECT_EQ(st.message(),
              "no answer from " + Name(c.service) + " within 300 ms: context deadline exceeded");
    EXPECT_FALSE(st.error().Is(teleop::TaskCenterRefused()));
  }
  EXPECT_EQ(Count("INFO", "switchStateService ret: <nil>, err: no answer from " + Name(names::kCanfdOpen) +
                              " within 300 ms: context deadline exceeded"),
            1);
}

TEST_F(BoundedCalls, TheCallersContextEndsACallBeforeTheTimeout) {
  arm_->SetAnswer(names::kEstop, Answer::Silent());
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  auto call = std::async(std::launch::async, [&, ctx = ctx] { return bridge_->LockOrUnLockArm(ctx, true); });
  ASSERT_EQ(arm_->WaitFor(names::kEstop, 1, 10000ms).size(), 1u);
  cancel();
  auto result = call.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "context canceled");
}

TEST_F(BoundedCalls, TheResultWaitOutlastsTheTimeoutAndEndsWithTheCallersContext) {
  Task task;
  task.run_time = std::chrono::minutes(10);
  arm_->SetTask(task);
  // Far beyond the 300 ms of the service calls: only the caller's deadline ends this wait.
  auto result = bridge_->DoAutoTask(ros_test::Timeout(2000ms), arm_control::Cloth_2);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "context deadline exceeded");
  EXPECT_EQ(Messages("INFO", "get result id: ").size(), 1u);
  EXPECT_EQ(Count("INFO", "got result: <nil>"), 1);
  EXPECT_EQ(arm_->RunningTasks(), 1u);  // the task itself goes on
}

// A call timeout that a test can wait out a few times and that a loaded machine's answers still keep.
using BoundedCancels = WithCallTimeout<1000>;

TEST_F(BoundedCancels, ACancelAsksAboutEveryOpenTaskAtOnceAndSaysWhenTheArmDidNotAnswer) {
  Task silent;  // the arm leaves a cancel of this task alone unanswered
  silent.run_time = std::chrono::minutes(10);
  silent.refuse_cancel = true;
  silent.silent_cancel = true;
  Task kept = silent;  // answered, and refused
  kept.silent_cancel = false;
  const std::string id = R"(\[(\d+ ){15}\d+\])";
  struct Case {
    const char* name;
    std::vector<std::pair<Task, int>> tasks;  // started in this order, so many of each
    std::string want;                         // a regular expression; "<id>" the first task's id
  };
  const Case cases[] = {
      {"no answer", {{silent, 1}}, "the arm did not answer about task <id>"},
      // As many as the cancel service takes in flight are asked about (the newest), and the arm's
      // silence holds the rest back until the time is up: those were never asked.
      {"no answer about many", {{silent, 20}},
       "the arm did not answer about task " + id + " and 4 more; it could not be asked about 15 more in time"},
      // A real refusal keeps its text.
      {"a refusal beside a silence",
       {{silent, 1}, {kept, 1}},
       R"(the arm did not cancel the running automatic task: return code 1 \(ERROR_REJECTED\))"},
      // As many silences as the cancel service takes in flight, before the refused task: the refusal
      // is heard all the same.
      {"a refusal behind silences",
       {{silent, 5}, {kept, 1}},
       R"(the arm did not cancel the running automatic task: return code 1 \(ERROR_REJECTED\))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_.reset();
    bridge_ = ros::Ros::Start(Options());  // a record of this case's tasks only
    ASSERT_NE(bridge_, nullptr);
    ros_test::ClearLog();
    // The tasks run on, but no one waits for them any more, as after their stream ended.
    std::size_t started = 0;
    for (const auto& [task, n] : c.tasks) {
      arm_->SetTask(task);
      auto [waiting, stop_waiting] = core::Context::WithCancel(ros_test::Timeout(60s));
      std::vector<std::future<core::Status>> runs;
      for (int i = 0; i < n; ++i) {
        // One at a time, as the command worker sends them.
        runs.push_back(std::async(std::launch::async, [this, waiting = waiting] {
          return bridge_->DoAutoTask(waiting, arm_control::Opening_tool).status();
        }));
        ++started;
        ASSERT_TRUE(
            ros_test::Eventually([&] { return Messages("INFO", "get result id: ").size() == started; }, 30s));
      }
      stop_waiting();
      for (auto& r : runs) EXPECT_EQ(r.get().message(), "context canceled");
    }
    const std::string first =
        Messages("INFO", "get result id: ").front().substr(std::string("get result id: ").size());
    const std::string want = std::regex_replace(c.want, std::regex("<id>"),
                                                std::regex_replace(first, std::regex(R"([\[\]])"), R"(\$&)"));

    // Two cancels at once, as the operator's and the arm-safe sequence's: each is over within about
    // one call timeout (1 s here), not one timeout for every task, and the second does not wait for
    // the first much longer than that.
    const auto begin = std::chrono::steady_clock::now();
    auto cancel = [&] {
      core::Status st = bridge_->CancelAutoTask(core::Context::Background());
      return std::pair{st, std::chrono::steady_clock::now() - begin};
    };
    auto one = std::async(std::launch::async, cancel);
    auto two = std::async(std::launch::async, cancel);
    for (auto* done : {&one, &two}) {
      const auto [st, took] = done->get();
      EXPECT_TRUE(std::regex_match(st.message(), std::regex(want))) << st.message();
      EXPECT_LT(took, 10s);
    }
  }
}

// An arm that takes goal requests and leaves them unanswered for now (deciding on a thread of its
// own) while its cancel service answers at once, cancelling nothing: the bridge's goal is on its way
// for as long as its own call waits. As an action server that has not registered the goals it is
// deciding on, it answers a cancel of every goal with ERROR_REJECTED (nothing to cancel) and one of a
// goal alone with ERROR_UNKNOWN_GOAL_ID, until the test lets it take the goals (`taken_`): from then on
// it refuses to cancel them.
template <int kMs>
class WithHeldGoals : public WithCallTimeout<kMs> {
 protected:
  using WithCallTimeout<kMs>::prefix_;
  using WithCallTimeout<kMs>::node_;
  using WithCallTimeout<kMs>::bridge_;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WithCallTimeout<kMs>::SetUp());
    const std::string action = prefix_ + "/held" + std::string(names::kArmTask);
    const auto& ts = varnel_protocol_action::ArmTaskDecisionTypeSupport::Instance();
    auto goals = ros::ServiceServer::Create(node_, action + "/_action/send_goal", ts.SendGoal().TypeSupport(),
                                            [this](const ros::RequestId&, const void*, void*) {
                                              held_.fetch_add(1);
                                              return false;
                                            });
    ASSERT_TRUE(goals.ok()) << goals.error().message();
    goals_ = *goals;
    auto cancels = ros::ServiceServer::Create(
        node_, action + "/_action/cancel_goal", ts.CancelGoal().TypeSupport(),
        [this](const ros::RequestId&, const void* request, void* response) {
          using R = action_msgs_srv::CancelGoal_Response;
          const auto* cancel = static_cast<const action_msgs__srv__CancelGoal_Request*>(request);
          const bool all =
              std::ranges::all_of(cancel->goal_info.goal_id.uuid, [](std::uint8_t b) { return b == 0; });
          static_cast<action_msgs__srv__CancelGoal_Response*>(response)->return_code =
              all || taken_.load() ? R::ERROR_REJECTED : R::ERROR_UNKNOWN_GOAL_ID;
          cancels_seen_.fetch_add(1);
          return true;
        });
    ASSERT_TRUE(cancels.ok()) << cancels.error().message();
    cancels_ = *cancels;
    held_options_ = this->Options();
    held_options_.name_prefix = prefix_ + "/held";
    bridge_.reset();
    bridge_ = ros::Ros::Start(held_options_);
    ASSERT_NE(bridge_, nullptr);
  }
  void TearDown() override {
    bridge_.reset();
    goals_.reset();
    cancels_.reset();
    WithCallTimeout<kMs>::TearDown();
  }

  std::atomic<int> held_{0};
  std::atomic<bool> taken_{false};
  std::atomic<int> cancels_seen_{0};
  ros::RosOptions held_options_;
  std::shared_ptr<ros::ServiceServer> goals_;
  std::shared_ptr<ros::ServiceServer> cancels_;
};

using HeldGoals = WithHeldGoals<5000>;

// A cancel that stops waiting for a goal on its way (its caller's end here) has not judged that goal:
// it may run on the arm, so the cancel cannot succeed.
TEST_F(HeldGoals, ACancelThatStopsWaitingForAGoalOnItsWayDoesNotSucceed) {
  auto running = std::async(std::launch::async, [this] {
    return bridge_->DoAutoTask(core::Context::Background(), arm_control::Opening_tool).status();
  });
  ASSERT_TRUE(ros_test::Eventually([&] { return held_.load() == 1; }, 30s));
  const core::Status st = bridge_->CancelAutoTask(ros_test::Timeout(300ms));
  EXPECT_FALSE(st.ok()) << "the cancel succeeded with the goal still on its way";
  EXPECT_NE(running.get().message(), "");
}

// The operator's automatic_control and then the stream's end: the goal request went out, but its
// call ended before the arm answered. The arm has not registered the goal yet (it is still deciding
// on it, or its request is still on the wire), so it knows no goal by that id: that is no evidence
// that the task will not run. Once the arm takes the goal, the task runs and refuses cancels.
TEST_F(HeldGoals, AnArmThatDoesNotKnowAGoalItHasNotAnsweredYetEndsNoTask) {
  struct Case {
    const char* name;
    bool cancel_first;  // the cancel begins while the goal is on its way, and waits for its answer
  };
  const Case cases[] = {
      {"the arm-safe sequence's cancel after the stream's end", false},
      {"the operator's cancel_task, the stream ending while it waits for the goal", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_.reset();
    bridge_ = ros::Ros::Start(held_options_);  // a record of this case's goal only
    ASSERT_NE(bridge_, nullptr);
    taken_ = false;
    const int held = held_.load();
    const int cancels = cancels_seen_.load();
    auto [waiting, stop_waiting] = core::Context::WithCancel(core::Context::Background());
    auto running = std::async(std::launch::async, [this, waiting = waiting] {
      return bridge_->DoAutoTask(waiting, arm_control::Opening_tool).status();
    });
    ASSERT_TRUE(ros_test::Eventually([&] { return held_.load() == held + 1; }, 30s));
    std::future<core::Status> cancel;
    if (c.cancel_first) {
      cancel = std::async(std::launch::async,
                          [this] { return bridge_->CancelAutoTask(core::Context::Background()); });
      ASSERT_TRUE(ros_test::Eventually([&] { return cancels_seen_.load() > cancels; }, 30s));
    }
    stop_waiting();
    EXPECT_EQ(running.get().message(), "context canceled");
    if (!c.cancel_first) {
      cancel = std::async(std::launch::async,
                          [this] { return bridge_->CancelAutoTask(core::Context::Background()); });
    }
    const core::Status first = cancel.get();
    EXPECT_FALSE(first.ok()) << "the cancel succeeded on the arm's word that it did not know the goal yet";
    EXPECT_TRUE(std::regex_match(first.message(),
                                 std::regex(R"(the arm does not know task \[(\d+ ){15}\d+\] yet, though it has )"
                                            R"(not answered the goal: it may still start it)")))
        << first.message();

    // The arm takes the goal and runs the task, refusing to cancel it: the next operator's cancel.
    taken_ = true;
    const core::Status second = bridge_->CancelAutoTask(core::Context::Background());
    EXPECT_EQ(second.message(),
              "the arm did not cancel the running automatic task: return code 1 (ERROR_REJECTED)");
  }
}

}  // namespace
