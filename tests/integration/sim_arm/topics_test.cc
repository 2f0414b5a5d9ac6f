// The simulated arm's topics over real DDS on loopback: it records what arrives on the four control
// topics, and its six state topics carry its state, which follows the commands it was given.

#include <sensor_msgs/msg/joint_state.h>

#include <map>
#include <mutex>
#include <thread>

#include "arm_fixture.h"
#include "armclients/service_clients.h"
#include "core/thread.h"
#include "geometry_msgs/native/msg/wrench_stamped.h"
#include "ros/publisher.h"
#include "ros/subscription.h"
#include "ros/wait_set.h"
#include "rosidl/c_message.h"
#include "sensor_msgs/native/msg/joint_state.h"
#include "std_msgs/native/msg/bool.h"
#include "std_msgs/native/msg/u_int16.h"
#include "varnel_protocol/native/msg/arm_heart.h"
#include "varnel_protocol/native/msg/exception_handle.h"
#include "varnel_protocol/native/msg/remote_arm_control_force.h"
#include "varnel_protocol/native/msg/remote_arm_control_pose.h"

namespace {

using namespace arm_test;
namespace names = sim_arm::names;

// The fixture adds publishers that wait to be matched and a listener thread that keeps the latest
// sample of each subscribed topic in last_, guarded by mu_.
class ArmTopics : public ArmTest {
 protected:
  // The listener's context is cancelled before its thread is stopped, and both happen before the
  // base teardown. stop_listening_ starts as a no-op, so tests that never call Listen still tear
  // down.
  void TearDown() override {
    stop_listening_();
    listener_.Stop();
    ArmTest::TearDown();
  }

  // The publisher is returned only after the arm has matched it, since a sample published earlier
  // would not reach the arm.
  std::shared_ptr<ros::Publisher> Publisher(std::string_view topic, const types::MessageTypeSupport& ts) {
    auto pub = ros::Publisher::Create(node_, Name(topic), ts.TypeSupport());
    EXPECT_TRUE(pub.ok());
    // Samples are volatile: only a matched arm gets them.
    EXPECT_TRUE(ros_test::Eventually([&] { return (*pub)->MatchedSubscriptions() > 0; }));
    return *pub;
  }

  // The native message is copied into a C message of its own type support before it is published.
  static void Publish(ros::Publisher& pub, const types::Message& message) {
    types::CMessage c(message.GetTypeSupport());
    c.From(message);
    ASSERT_TRUE(pub.Publish(c.get()).ok());
  }

  // Keeps the last sample of each state topic, taken by a wait set on a thread of its own.
  void Listen(std::initializer_list<std::pair<std::string_view, const types::MessageTypeSupport*>> topics) {
    auto ws = ros::WaitSet::Create(node_->context());
    ASSERT_TRUE(ws.ok());
    waits_ = std::move(*ws);
    for (auto [topic, ts] : topics) {
      auto sub = ros::Subscription::Create(node_, Name(topic), ts->TypeSupport());
      ASSERT_TRUE(sub.ok());
      ASSERT_TRUE(waits_
                      ->AddSubscription(*sub,
                                        [this, ts, name = std::string(topic)](ros::Subscription& s) {
                                          // Takes samples until Take fails or reports none left,
                                          // so a burst is drained and only its last sample stays.
                                          for (;;) {
                                            types::CMessage c(*ts);
                                            auto got = s.Take(c.get());
                                            if (!got.ok() || !*got) return;
                                            auto msg = ts->New();
                                            c.To(*msg);
                                            // The lock is taken for each sample because Await
                                            // reads last_ from the test's thread.
                                            std::lock_guard lock(mu_);
                                            last_[name] = std::shared_ptr<types::Message>(std::move(msg));
                                          }
                                        })
                      .ok());
      // Each subscription is matched before the next is made, so state published after Listen
      // returns reaches every topic.
      ASSERT_TRUE(ros_test::Eventually([&] { return (*sub)->MatchedPublishers() > 0; }));
    }
    auto [ctx, stop] = core::Context::WithCancel(core::Context::Background());
    stop_listening_ = stop;
    // The wait set runs on its own thread until the context is cancelled; its result is ignored.
    listener_ = core::Thread([this, ctx = ctx] { (void)waits_->Run(ctx); });
  }

  // The last sample of `topic` once `ready` holds for it.
  template <class T>
  std::optional<T> Await(std::string_view topic, const std::function<bool(const T&)>& ready) {
    // Returns empty if the topic never gets a sample that satisfies `ready` within Eventually's
    // wait. The cast assumes T is the type that was registered for the topic.
    std::optional<T> got;
    ros_test::Eventually([&] {
      std::lock_guard lock(mu_);
      auto it = last_.find(std::string(topic));
      if (it == last_.end()) return false;
      const T& sample = static_cast<const T&>(*it->second);
      if (!ready(sample)) return false;
      // The sample is copied while the lock is held, so the caller's copy is not affected by later
      // samples.
      got = sample;
      return true;
    });
    return got;
  }

  std::unique_ptr<ros::WaitSet> waits_;
  // A no-op by default, and replaced by Listen's cancel function.
  core::CancelFunc stop_listening_ = [] {};
  core::Thread listener_;
  std::mutex mu_;
  // The latest sample, keyed by the topic name as passed to Listen.
  std::map<std::string, std::shared_ptr<types::Message>> last_;
};

TEST_F(ArmTopics, ControlSamplesAreRecordedInOrderOfArrival) {
  auto movj = Publisher(names::kMovjCanfd, sensor_msgs_msg::JointStateTypeSupport::Instance());
  auto suction = Publisher(names::kSuctionCup, std_msgs_msg::BoolTypeSupport::Instance());
  auto servo = Publisher(names::kServoCtrl, std_msgs_msg::UInt16TypeSupport::Instance());
  auto motor = Publisher(names::kServoMotorCtrl, std_msgs_msg::UInt16TypeSupport::Instance());

  sensor_msgs_msg::JointState joints;
  // Six joint positions, which the arm's state is expected to hold after this sample.
  joints.Position = {0.5, -1.25, 0, 2, 3, 4};
  Publish(*movj, joints);
  std_msgs_msg::Bool open;
  open.Data = true;
  Publish(*suction, open);
  // Two samples on one topic, used to check that they are recorded in the order they were sent.
  for (std::uint16_t v : {42, 43}) {
    std_msgs_msg::UInt16 hook;
    hook.Data = v;
    Publish(*servo, hook);
  }
  std_msgs_msg::UInt16 rotate;
  rotate.Data = 7;
  Publish(*motor, rotate);

  // Line() gives the whole record, including the topic name. Fields that were not set show their
  // defaults, such as an empty frame_id.
  EXPECT_EQ(arm_->WaitFor(names::kMovjCanfd, 1, 10s).at(0).Line(),
            "topic /robot/movj_canfd {header: {stamp: {sec: 0, nanosec: 0}, frame_id: \"\"}, name: [], "
            "position: [0.5, -1.25, 0, 2, 3, 4], velocity: [], effort: []}");
  EXPECT_EQ(arm_->WaitFor(names::kSuctionCup, 1, 10s).at(0).detail, "{data: true}");
  auto hooks = arm_->WaitFor(names::kServoCtrl, 2, 10s);
  // The size is checked before indexing, so a short result fails here instead of indexing out of
  // range.
  ASSERT_EQ(hooks.size(), 2u);
  EXPECT_EQ(hooks[0].detail, "{data: 42}");
  EXPECT_EQ(hooks[1].detail, "{data: 43}");
  EXPECT_EQ(arm_->WaitFor(names::kServoMotorCtrl, 1, 10s).at(0).detail, "{data: 7}");
  // The slave arm follows the master arm's joints.
  EXPECT_EQ(arm_->state().joints, joints.Position);
}

TEST_F(ArmTopics, TheStateTopicsCarryTheArmsState) {
  // Listen asserts inside a void function, so a fatal failure there has to be checked here to stop
  // the test.
  ASSERT_NO_FATAL_FAILURE(Listen({
      {names::kArmStates, &varnel_protocol_msg::ArmHeartTypeSupport::Instance()},
      {names::kJointStatesControl, &sensor_msgs_msg::JointStateTypeSupport::Instance()},
      {names::kArmPositionControl, &varnel_protocol_msg::RemoteArmControlPoseTypeSupport::Instance()},
      {names::kSixForceControl, &varnel_protocol_msg::RemoteArmControlForceTypeSupport::Instance()},
      {names::kWrench, &geometry_msgs_msg::WrenchStampedTypeSupport::Instance()},
      {names::kExceptionHandle, &varnel_protocol_msg::ExceptionHandleTypeSupport::Instance()},
  }));
  // Locked and in real-time mode through the arm's own services.
  for (auto service : {names::kEstop, names::kCanfdOpen}) {
    // Both services are called with true; the heartbeat's Lock below reads true after this.
    auto client = std_srvs_srv::NewSetBoolClient(node_, Name(service));
    ASSERT_TRUE(client.ok());
    std_srvs_srv::SetBool_Request on;
    on.Data = true;
    ASSERT_TRUE((*client)->Send(ros_test::Timeout(10s), on).status.ok());
  }
  // The edit starts from the arm's current state, so the fields not set here keep their values.
  sim_arm::ArmState state = arm_->state();
  state.joints = {1, 2, 3};
  state.position = {0.1, 0.2, 0.3};
  // Four values, and the force topic's Force field is expected to be the fourth, 9.5.
  state.six_force = {1, 2, 3, 9.5};
  state.force = {4, 5, 6};
  state.torque = {-1, -2, -3};
  arm_->SetState(state);
  // State is published explicitly, once, after the listener's subscriptions are all matched.
  ASSERT_TRUE(arm_->PublishState().ok());
  ASSERT_TRUE(arm_->PublishException(102800001).ok());

  // Any sample will do, since the listener was matched before the state was published.
  auto heart = Await<varnel_protocol_msg::ArmHeart>(names::kArmStates, [](const auto&) { return true; });
  ASSERT_TRUE(heart);
  EXPECT_TRUE(heart->Lock);
  EXPECT_EQ(heart->Model, 1);
  EXPECT_GT(heart->TimeSec, 0);
  auto joints =
      Await<sensor_msgs_msg::JointState>(names::kJointStatesControl, [](const auto&) { return true; });
  ASSERT_TRUE(joints);
  EXPECT_EQ(joints->Position, (std::vector<double>{1, 2, 3}));
  // Three joint names go with the three positions set above.
  EXPECT_EQ(joints->Name, (std::vector<std::string>{"joint1", "joint2", "joint3"}));
  EXPECT_GT(joints->Header.Stamp.Sec, 0);
  auto pose = Await<varnel_protocol_msg::RemoteArmControlPose>(names::kArmPositionControl,
                                                               [](const auto&) { return true; });
  ASSERT_TRUE(pose);
  // Z is the third position value, 0.3, and the orientation W is expected to be 1.
  EXPECT_EQ(pose->Pose.Position.Z, 0.3);
  EXPECT_EQ(pose->Pose.Orientation.W, 1.0);
  auto force = Await<varnel_protocol_msg::RemoteArmControlForce>(names::kSixForceControl,
                                                                 [](const auto&) { return true; });
  ASSERT_TRUE(force);
  EXPECT_EQ(force->Force, 9.5);
  auto wrench = Await<geometry_msgs_msg::WrenchStamped>(names::kWrench, [](const auto&) { return true; });
  ASSERT_TRUE(wrench);
  // Force Y is the second force value and torque Z the third torque value.
  EXPECT_EQ(wrench->Wrench.Force.Y, 5);
  EXPECT_EQ(wrench->Wrench.Torque.Z, -3);
  auto exception =
      Await<varnel_protocol_msg::ExceptionHandle>(names::kExceptionHandle, [](const auto&) { return true; });
  ASSERT_TRUE(exception);
  EXPECT_EQ(exception->Errornum, 102800001);
}

}  // namespace
