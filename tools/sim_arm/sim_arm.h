#pragma once

// A simulated robot arm on real DDS: the ROS 2 side of the arm that the server drives, for tests and
// demos. It serves the arm's services and its task action, answering as scripted; records every
// request and every sample on the arm's control topics it receives; and publishes the arm's state
// topics.
//
//   auto arm = sim_arm::SimArm::Start({.domain_id = domain});
//   (*arm)->SetAnswer("/robot/estop_service", sim_arm::Answer::Failure("arm busy").After(200ms));
//   (*arm)->SetTask({.run_time = std::chrono::minutes(10)});          // a long-running task
//   ... drive it with the typed clients ...
//   auto calls = (*arm)->WaitFor("/robot/estop_service", 1, 5s);
//   EXPECT_EQ(calls[0].detail, "{data: true}");
//
// Observations read as one line each (Observation::Line), which is what the executable prints:
//   call /robot/estop_service {data: true} -> fail "arm busy" after 200 ms
//   goal /varnelpro_action/arm_task id=6f1c... {cmd_id: 3, task_mode: 6, ...} -> accepted
//   topic /robot/servo_ctrl_topic {data: 42}
//
// Answers by service (types as the server's bridge uses them):
//   /do_task (TaskCenterSrv)                  status 0 or 1, errmsg
//   /robot/estop_service, /robot/canfd_open, /robot/arm_save_pose,
//   /robot/force_feedback_open_service (SetBool)   success true or false, message
//   /robot/jog_move_service (JogMove), /robot/jog_position_move_service (JogPositionMove)
//                                             success 0 or 1, message
// The state follows the commands: the heart beat's `lock` the last answered emergency-stop request,
// its `model` 1 while real-time mode (/robot/canfd_open) is on, the joint states the last joint
// command on /robot/movj_canfd.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/status.h"
#include "core/thread.h"
#include "ros/action/action_server.h"
#include "ros/context.h"
#include "ros/node.h"
#include "ros/publisher.h"
#include "ros/service_server.h"
#include "ros/spinner.h"
#include "ros/subscription.h"
#include "scheduler.h"
#include "script.h"

namespace sim_arm {

// The names the arm serves, reads and publishes.
namespace names {
inline constexpr std::string_view kDoTask = "/do_task";
inline constexpr std::string_view kEstop = "/robot/estop_service";
inline constexpr std::string_view kCanfdOpen = "/robot/canfd_open";
inline constexpr std::string_view kArmSavePose = "/robot/arm_save_pose";
inline constexpr std::string_view kForceFeedback = "/robot/force_feedback_open_service";
inline constexpr std::string_view kJogMove = "/robot/jog_move_service";
inline constexpr std::string_view kJogPositionMove = "/robot/jog_position_move_service";
inline constexpr std::string_view kArmTask = "/varnelpro_action/arm_task";

inline constexpr std::string_view kMovjCanfd = "/robot/movj_canfd";
inline constexpr std::string_view kSuctionCup = "/robot/suction_cup_action_topic";
inline constexpr std::string_view kServoCtrl = "/robot/servo_ctrl_topic";
inline constexpr std::string_view kServoMotorCtrl = "/robot/servo_motor_ctrl_topic";

inline constexpr std::string_view kArmStates = "/robot/arm_states";
inline constexpr std::string_view kExceptionHandle = "/exception_handle";
inline constexpr std::string_view kArmPositionControl = "/robot/arm_position_control";
inline constexpr std::string_view kJointStatesControl = "/robot/joint_states_control";
inline constexpr std::string_view kSixForceControl = "/robot/six_force_control";
inline constexpr std::string_view kWrench = "/force_sensor/wrench";
}  // namespace names

// One thing the arm received or did.
struct Observation {
  // "call" (service request), "goal", "result" (result request), "cancel" (cancel request),
  // "task" (an accepted task ended), "topic" (control sample).
  std::string kind;
  std::string name;     // service, action or topic
  std::string detail;   // the request or sample in text form (see message_text.h)
  std::string outcome;  // what the arm answered or did; empty for topic samples
  std::string Line() const;
};

// What the state topics carry.
struct ArmState {
  bool lock = false;                                    // /robot/arm_states
  std::uint16_t model = 0;                              // /robot/arm_states
  std::vector<double> joints = std::vector<double>(6);  // /robot/joint_states_control positions
  std::array<double, 3> position{};                     // /robot/arm_position_control
  std::array<double, 4> orientation{0, 0, 0, 1};        // x, y, z, w
  std::array<double, 4> six_force{};                    // /robot/six_force_control x, y, z, force
  std::array<double, 3> force{};                        // /force_sensor/wrench
  std::array<double, 3> torque{};
};

struct Options {
  std::uint32_t domain_id = 0;
  std::string node_name = "sim_arm";
  // Put before every name on DDS ("/t42" serves "/t42/do_task"), so that runs that share a domain
  // keep apart; scripts and observations use the names without it.
  std::string prefix;
  // Period of the state topics; 0 publishes them only through PublishState().
  std::chrono::milliseconds state_interval{100};
  // How long an ended task's result stays available (the action protocol's result timeout).
  std::chrono::milliseconds result_timeout = std::chrono::minutes(15);
  // Observations are kept for Observations() and WaitFor(); a long run that only prints them keeps
  // none.
  bool keep_observations = true;
  // Each observation as it is made, in order, on the thread that made it; must not block for long.
  std::function<void(const Observation&)> on_observation;
};

class SimArm {
 public:
  static core::Result<std::unique_ptr<SimArm>> Start(Options options);
  // Stops serving and publishing; running tasks end without a result.
  ~SimArm();
  SimArm(const SimArm&) = delete;
  SimArm& operator=(const SimArm&) = delete;

  // Scripting, for the requests that come next. `service` "*" sets every service. Unscripted
  // services answer Answer::Success(); the unscripted task is Task{}.
  void SetAnswer(std::string_view service, const Answer& answer);
  void SetTask(const Task& task);

  std::vector<Observation> Observations() const;
  std::vector<Observation> ObservationsOf(std::string_view name) const;
  // Waits until at least `count` observations of `name` were made or `timeout` passed; returns
  // those made by then.
  std::vector<Observation> WaitFor(std::string_view name, std::size_t count,
                                   std::chrono::milliseconds timeout) const;
  void ClearObservations();

  ArmState state() const;
  void SetState(const ArmState& state);
  // Every state topic once, /exception_handle aside.
  core::Status PublishState();
  // One abnormal condition on /exception_handle.
  core::Status PublishException(std::int32_t errornum);

  // Accepted tasks that have not ended.
  std::size_t RunningTasks() const;
  const std::shared_ptr<ros::Node>& node() const { return node_; }

 private:
  struct Service {
    std::string name;
    const types::ServiceTypeSupport& ts;
    std::function<void(bool ok, const std::string& text, types::Message& response)> fill;
    std::function<void(const void* c_request)> effect;  // on success
    std::shared_ptr<ros::ServiceServer> server;
  };
  struct TaskRun {
    std::shared_ptr<std::atomic<bool>> done;
    core::Thread thread;
  };

  explicit SimArm(Options options) : options_(std::move(options)) {}

  core::Status Serve(std::string_view name, const types::ServiceTypeSupport& ts,
                     std::function<void(bool ok, const std::string& text, types::Message& response)> fill,
                     std::function<void(const void* c_request)> effect);
  bool Handle(Service& service, const ros::RequestId& id, const void* request, void* response);
  core::Status ServeTasks();
  void RunTask(const std::shared_ptr<ros::ServerGoalHandle>& goal, const Task& task);
  core::Status ListenToControlTopics();
  core::Status AdvertiseStateTopics();
  core::Status Listen(std::string_view topic, const types::MessageTypeSupport& ts,
                      std::function<void(const void* c_message)> effect);
  core::Status Advertise(std::string_view topic, const types::MessageTypeSupport& ts);
  core::Status Publish(std::string_view topic, const types::Message& message);
  void Observe(Observation observation);
  static std::string Text(const types::Message& message);
  Answer AnswerFor(const std::string& service) const;

  Options options_;
  std::shared_ptr<ros::Context> context_;
  std::shared_ptr<ros::Node> node_;
  std::list<std::unique_ptr<Service>> services_;
  std::shared_ptr<ros::ActionServer> tasks_;
  std::vector<ros::WaitSet::Key> listening_;  // control topics in the node's spin set
  std::map<std::string, std::shared_ptr<ros::Publisher>, std::less<>> publishers_;

  mutable std::mutex script_mu_;
  std::map<std::string, Answer, std::less<>> answers_;
  Task task_;
  std::map<ros::GoalID, Task> accepted_;         // the script each accepted goal runs, until its run ends
  std::mt19937 jitter_{std::random_device{}()};  // used on the spinning thread only

  mutable std::mutex state_mu_;
  ArmState state_;

  mutable std::mutex observe_mu_;  // keeps observations and their notifications in one order
  mutable std::mutex records_mu_;
  mutable std::condition_variable records_cv_;
  std::vector<Observation> records_;

  core::ContextPtr life_;  // ends when the arm stops
  core::CancelFunc stop_;
  mutable std::mutex runs_mu_;
  std::list<TaskRun> runs_;
  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<ros::Spinner> spinner_;
  core::Thread state_thread_;
};

}  // namespace sim_arm
