// The bridge's topics against the simulated arm: the four control publishers, and the state
// subscriptions converted into the shared arm state while a stream is admitted.

#include <atomic>
#include <functional>
#include <thread>

#include "bridge_fixture.h"
#include "geometry_msgs/native/msg/wrench_stamped.h"
#include "ros/publisher.h"
#include "rosidl/c_message.h"
#include "sensor_msgs/native/msg/joint_state.h"
#include "std_msgs/native/msg/u_int16.h"
#include "varnel_protocol/native/msg/arm_heart.h"
#include "varnel_protocol/native/msg/exception_handle.h"
#include "varnel_protocol/native/msg/remote_arm_control_force.h"
#include "varnel_protocol/native/msg/remote_arm_control_pose.h"

namespace {

using namespace bridge_test;
using namespace std::chrono_literals;
namespace names = sim_arm::names;

const std::vector<std::string> kStateTopics = {"/exception_handle",           "/robot/arm_states",
                                               "/robot/arm_position_control", "/robot/joint_states_control",
                                               "/robot/six_force_control",    "/force_sensor/wrench"};

class Publishers : public BridgeTest {
 protected:
  // Waits until the arm reads the topic: a sample sent earlier would not reach it.
  void AwaitArm(const std::string& topic) {
    // PublisherOf returns nullptr for a topic whose publisher was never created, as the
    // MissingPublisher test shows. The assertion therefore stops the helper before the lambda
    // below dereferences it.
    auto publisher = bridge_->PublisherOf(topic);
    ASSERT_NE(publisher, nullptr) << topic;
    // Eventually polls the predicate until it holds or its own timeout passes. If no subscription
    // has matched by then, the assertion fails and reports the topic.
    ASSERT_TRUE(ros_test::Eventually([&] { return publisher->MatchedSubscriptions() > 0; })) << topic;
  }
};

TEST_F(Publishers, EachControlTopicCarriesItsValue) {
  // Every control sample the bridge sends carries a zero stamp and an empty frame id, so both
  // joint-state expectations are built from this one header text.
  const std::string empty_header = "header: {stamp: {sec: 0, nanosec: 0}, frame_id: \"\"}";
  struct Case {
    std::string_view topic;
    std::function<core::Status(ros::Ros&)> send;
    std::string detail;
  };
  // Each case pairs a send through the bridge with the text the simulated arm records for it. The
  // cases cover a three-joint position, an empty position list, both suction states, and two servo
  // values.
  const Case cases[] = {
      {names::kMovjCanfd,
       [](ros::Ros& r) {
         // Only the position list is filled; name, velocity and effort stay empty, as the expected
         // text shows. The value -2 is printed as "-2".
         return r.SendControlTopic({1.5, -2, 0.25});
       },
       "{" + empty_header + ", name: [], position: [1.5, -2, 0.25], velocity: [], effort: []}"},
      {names::kMovjCanfd, [](ros::Ros& r) { return r.SendControlTopic({}); },
       "{" + empty_header + ", name: [], position: [], velocity: [], effort: []}"},
      {names::kSuctionCup, [](ros::Ros& r) { return r.SendSuctionCupActionTopic(true); }, "{data: true}"},
      {names::kSuctionCup, [](ros::Ros& r) { return r.SendSuctionCupActionTopic(false); }, "{data: false}"},
      {names::kServoCtrl, [](ros::Ros& r) { return r.SendServoCtrlTopic(1000); }, "{data: 1000}"},
      {names::kServoMotorCtrl, [](ros::Ros& r) { return r.SendServoMotorCtrlTopic(65535); }, "{data: 65535}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    ASSERT_NO_FATAL_FAILURE(AwaitArm(std::string(c.topic)));
    // Two cases share kMovjCanfd and two share kSuctionCup, so earlier observations are cleared
    // before each send. Without this, WaitFor could return the previous case's sample.
    arm_->ClearObservations();
    ASSERT_TRUE(c.send(*bridge_).ok());
    // WaitFor returns what has arrived on the topic once one sample is there or 10 s pass. The
    // size check below catches both a missing sample and a duplicate.
    auto samples = arm_->WaitFor(c.topic, 1, 10000ms);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].kind, "topic");
    EXPECT_EQ(samples[0].detail, c.detail);
  }
}

TEST_F(Publishers, ASecondRegistrationReplacesAndClosesTheFirst) {
  const std::string topic(names::kServoCtrl);
  // Holding the publisher from the fixture's own setup keeps it alive, so its state can be checked
  // after the bridge replaces it.
  auto first = bridge_->PublisherOf(topic);
  // Registering the topic a second time, here with a UInt16 type support, gives the bridge a new
  // publisher object for it.
  ASSERT_TRUE(
      bridge_->RegisterPublisher(topic, std_msgs_msg::UInt16TypeSupport::Instance().TypeSupport()).ok());
  auto second = bridge_->PublisherOf(topic);
  ASSERT_NE(second, first);
  std_msgs_msg::UInt16 message;
  // CMessage converts the native message into the C layout that Publish takes.
  types::CMessage c(message.GetTypeSupport());
  c.From(message);
  EXPECT_FALSE(first->Publish(c.get()).ok());  // closed

  // The replacement publisher needs its own match with the arm before a send can reach it.
  ASSERT_NO_FATAL_FAILURE(AwaitArm(topic));
  ASSERT_TRUE(bridge_->SendServoCtrlTopic(7).ok());
  auto samples = arm_->WaitFor(topic, 1, 10000ms);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].detail, "{data: 7}");
}

class MissingPublisher : public Publishers {
 protected:
  ros::RosOptions Options() override {
    ros::RosOptions options = Publishers::Options();
    // The bridge is built without the servo control publisher. The test checks how setup and later
    // sends on that topic behave.
    options.left_out_publishers = {std::string(names::kServoCtrl)};
    return options;
  }
};

TEST_F(MissingPublisher, TheSetUpLogsItAndPublicationsOnItsTopicFail) {
  const std::string topic(names::kServoCtrl);
  EXPECT_EQ(bridge_->PublisherOf(topic), nullptr);
  // Exactly one error record may name the failed publisher, with its code and the cause.
  const std::vector<std::string> failed =
      Messages("ERROR", "ErrorCode: 101300006, failed to create publisher of topic ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], "ErrorCode: 101300006, failed to create publisher of topic " + topic +
                           ", err: not an introspection C message type support");

  // A send on a topic that has no publisher fails with a status naming the topic; nothing is
  // published.
  const core::Status sent = bridge_->SendServoCtrlTopic(1000);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.message(), "no publisher for topic " + topic);
  // The other topics work: the servo motor's sample arrives, the hook's never existed.
  ASSERT_NO_FATAL_FAILURE(AwaitArm(std::string(names::kServoMotorCtrl)));
  ASSERT_TRUE(bridge_->SendServoMotorCtrlTopic(0).ok());
  EXPECT_EQ(arm_->WaitFor(names::kServoMotorCtrl, 1, 10000ms).size(), 1u);
  EXPECT_TRUE(arm_->ObservationsOf(names::kServoCtrl).empty());
}

// The robot's side of the state topics: a publisher per topic on the fixture's own node.
class Subscriptions : public BridgeTest {
 protected:
  // With ServingCount at 1 a stream counts as admitted, so converted samples reach the state. One
  // test sets it to 0 to check the other case.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BridgeTest::SetUp());
    bridge_->ServingCount() = 1;
  }

  // Publishes `message` on `topic` once the bridge's subscription reads it.
  void Publish(const std::string& topic, const types::Message& message) {
    // One publisher is kept per topic and reused across calls. The corrupt-sample test also
    // reaches into this map to send raw bytes on a topic's existing publisher.
    auto& publisher = publishers_[topic];
    if (!publisher) {
      // The publisher's type comes from the message, so a topic is typed by the first message
      // published on it.
      auto made = ros::Publisher::Create(node_, Name(topic), message.GetTypeSupport().TypeSupport());
      ASSERT_TRUE(made.ok()) << made.error().message();
      publisher = *made;
    }
    // The match is awaited on every call, not just on creation, because RequireTopic may subscribe
    // after this publisher already exists.
    ASSERT_TRUE(ros_test::Eventually([&] { return publisher->MatchedSubscriptions() > 0; })) << topic;
    types::CMessage c(message.GetTypeSupport());
    c.From(message);
    ASSERT_TRUE(publisher->Publish(c.get()).ok());
  }

  // Conversion into the state happens after the bridge takes a sample, so tests publish and then
  // poll snapshots here until the predicate holds.
  bool StateBecomes(const std::function<bool(const arm_control::StateData&)>& holds) {
    return ros_test::Eventually([&] { return holds(bridge_->StateData().Snapshot()); });
  }

  // Keyed by topic name; each entry lives until the fixture is destroyed.
  std::map<std::string, std::shared_ptr<ros::Publisher>> publishers_;
};

builtin_interfaces_msg::Time Stamp(std::int32_t sec, std::uint32_t nanosec) {
  builtin_interfaces_msg::Time t;
  t.Sec = sec;
  t.Nanosec = nanosec;
  return t;
}

TEST_F(Subscriptions, EachTopicIsConvertedIntoItsPartOfTheState) {
  bridge_->RequireTopic(kStateTopics);

  sensor_msgs_msg::JointState joints;
  // A stamp of 12 s and 345678901 ns becomes time_sec 12345, meaning 12*1000 + 345 milliseconds.
  // The remaining 678901 ns are dropped.
  joints.Header.Stamp = Stamp(12, 345678901);
  joints.Name = {"j1", "j2"};
  joints.Position = {0.5, -1};
  joints.Velocity = {2, 3};
  joints.Effort = {4, 5};
  ASSERT_NO_FATAL_FAILURE(Publish("/robot/joint_states_control", joints));
  // The state's time starts at zero, so waiting for the converted time proves this sample was
  // applied.
  ASSERT_TRUE(StateBecomes([](const auto& d) { return d.joint_state().time_sec() == 12345; }));
  EXPECT_EQ(bridge_->StateData().Snapshot().joint_state().ShortDebugString(),
            "time_sec: 12345 name: \"j1\" name: \"j2\" Position: 0.5 Position: -1 velocity: 2 velocity: 3 "
            "effort: 4 effort: 5");

  geometry_msgs_msg::WrenchStamped wrench;
  wrench.Header.Stamp = Stamp(12, 345678901);
  wrench.Wrench.Force.X = 1;
  wrench.Wrench.Force.Y = 2;
  wrench.Wrench.Force.Z = 3;
  wrench.Wrench.Torque.X = 4;
  wrench.Wrench.Torque.Y = 5;
  wrench.Wrench.Torque.Z = 6;
  ASSERT_NO_FATAL_FAILURE(Publish("/force_sensor/wrench", wrench));
  // The wrench part is absent until a first wrench arrives, so its presence is the signal to wait
  // for.
  ASSERT_TRUE(StateBecomes([](const auto& d) { return d.has_wrench(); }));
  EXPECT_EQ(bridge_->StateData().Snapshot().wrench().ShortDebugString(),
            "time_sec: 12345 Force { x: 1 y: 2 z: 3 } Torque { x: 4 y: 5 z: 6 }");

  varnel_protocol_msg::RemoteArmControlPose pose;
  // The pose, force and heart messages carry their own TimeSec, which is copied unchanged into
  // time_sec (17, 9 and 5).
  pose.TimeSec = 17;
  pose.Pose.Position.X = 0.1;
  pose.Pose.Position.Y = 0.2;
  pose.Pose.Position.Z = 0.3;
  pose.Pose.Orientation.X = 0.4;
  pose.Pose.Orientation.Y = 0.5;
  pose.Pose.Orientation.Z = 0.6;
  pose.Pose.Orientation.W = 0.7;
  ASSERT_NO_FATAL_FAILURE(Publish("/robot/arm_position_control", pose));
  ASSERT_TRUE(StateBecomes([](const auto& d) { return d.position_control().time_sec() == 17; }));
  EXPECT_EQ(
      bridge_->StateData().Snapshot().position_control().ShortDebugString(),
      "time_sec: 17 pose { Position { x: 0.1 y: 0.2 z: 0.3 } Orientation { x: 0.4 y: 0.5 z: 0.6 w: 0.7 } }");

  varnel_protocol_msg::RemoteArmControlForce force;
  force.TimeSec = 9;
  force.X = 1;
  force.Y = 2;
  force.Z = 3;
  force.Force = 4;
  ASSERT_NO_FATAL_FAILURE(Publish("/robot/six_force_control", force));
  ASSERT_TRUE(StateBecomes([](const auto& d) { return d.force_control().time_sec() == 9; }));
  EXPECT_EQ(bridge_->StateData().Snapshot().force_control().ShortDebugString(),
            "time_sec: 9 x: 1 y: 2 z: 3 force: 4");

  varnel_protocol_msg::ArmHeart heart;
  heart.TimeSec = 5;
  heart.Lock = true;
  heart.Model = 65535;
  ASSERT_NO_FATAL_FAILURE(Publish("/robot/arm_states", heart));
  ASSERT_TRUE(StateBecomes([](const auto& d) { return d.slave_arm_state().time_sec() == 5; }));
  EXPECT_EQ(bridge_->StateData().Snapshot().slave_arm_state().ShortDebugString(),
            "time_sec: 5 lock: true model: 65535");
}

TEST_F(Subscriptions, OnlyTheSlaveArmsErrorRangeSetsTheAbnormalCondition) {
  bridge_->RequireTopic({"/exception_handle"});
  struct Case {
    std::int32_t errornum;
    bool sets;
  };
  // The cases sit on both edges of the range 102800000 to 102899999, one step inside and one step
  // outside each edge, plus zero.
  const Case cases[] = {
      {102800000, true}, {102899999, true}, {102799999, false}, {102900000, false}, {0, false}};
  int received = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errornum);
    // Each case starts with a torque_abnormal state and no code. A setting case must fill the code
    // and text while keeping that state; any other case must leave both empty.
    arm_control::AbnormalMessage pending;
    pending.set_abnormal_state(arm_control::torque_abnormal);
    bridge_->StateData().SetAbnormal(pending);
    // Clearing the log makes the counts and the empty-error check below belong to this case alone.
    ros_test::ClearLog();

    varnel_protocol_msg::ExceptionHandle exception;
    exception.Header.Stamp = Stamp(3, 4);
    exception.Header.FrameId = "arm";
    exception.Errornum = c.errornum;
    ASSERT_NO_FATAL_FAILURE(Publish("/exception_handle", exception));
    // Every exception sample is logged on receipt, whatever its number. This is that record for
    // stamp 3 s 4 ns and frame "arm".
    const std::string recv = "exception recv: &{{{3 4} arm} " + std::to_string(c.errornum) + "}";
    // Waiting for the receive record shows a non-setting case was handled before its unchanged
    // state is checked.
    ASSERT_TRUE(ros_test::Eventually([&] { return Count("INFO", recv) == 1; }));
    ++received;
    // The records come before the state changes.
    if (c.sets) {
      ASSERT_TRUE(StateBecomes(
          [&](const auto& d) { return d.abnormal_message().error_code() == std::to_string(c.errornum); }));
    }

    const arm_control::AbnormalMessage now = bridge_->StateData().Snapshot().abnormal_message();
    EXPECT_EQ(now.abnormal_state(), arm_control::torque_abnormal);
    const std::string slave = "ErrorCode: " + std::to_string(c.errornum) + ", slave arm error\n";
    if (c.sets) {
      EXPECT_EQ(now.error_code(), std::to_string(c.errornum));
      EXPECT_EQ(now.error_massage(), "slave arm abnormal");
      EXPECT_EQ(Count("ERROR", slave), 1);
    } else {
      EXPECT_EQ(now.error_code(), "");
      EXPECT_EQ(now.error_massage(), "");
      EXPECT_TRUE(Messages("ERROR", "").empty());
    }
  }
  // Five means the receive step completed for every case.
  EXPECT_EQ(received, 5);
}

TEST_F(Subscriptions, ALockChangeIsLoggedOnce) {
  bridge_->RequireTopic({"/robot/arm_states"});
  // The state's lock starts false, so this sequence changes it only at the second heart (to true)
  // and the fourth (back to false). Each change text should therefore appear exactly once.
  const bool locks[] = {false, true, true, false, false};
  for (std::size_t i = 0; i < std::size(locks); ++i) {
    varnel_protocol_msg::ArmHeart heart;
    // TimeSec runs from 1 to 5, so StateBecomes can confirm each heart was applied before the next
    // is sent.
    heart.TimeSec = static_cast<std::int64_t>(i + 1);
    heart.Lock = locks[i];
    ASSERT_NO_FATAL_FAILURE(Publish("/robot/arm_states", heart));
    ASSERT_TRUE(StateBecomes([&](const auto& d) { return d.slave_arm_state().time_sec() == heart.TimeSec; }));
  }
  EXPECT_EQ(Count("INFO", "arm lock changed: true"), 1);
  EXPECT_EQ(Count("INFO", "arm lock changed: false"), 1);
}

TEST_F(Subscriptions, ASampleThatDoesNotDecodeIsLoggedWithItsCodeAndTheNextOneIsTaken) {
  bridge_->RequireTopic({"/robot/arm_states"});
  varnel_protocol_msg::ArmHeart first;
  first.TimeSec = 1;
  ASSERT_NO_FATAL_FAILURE(Publish("/robot/arm_states", first));
  ASSERT_TRUE(StateBecomes([](const auto& d) { return d.slave_arm_state().time_sec() == 1; }));
  ros_test::ClearLog();

  // The encapsulation header and two bytes of a heart beat that needs eleven.
  ASSERT_TRUE(publishers_["/robot/arm_states"]->PublishEncoded({0x00, 0x01, 0x00, 0x00, 0x07, 0x00}).ok());
  // A good heart after the corrupt bytes must still be converted, showing the subscription
  // survives a decode failure.
  varnel_protocol_msg::ArmHeart next;
  next.TimeSec = 2;
  ASSERT_NO_FATAL_FAILURE(Publish("/robot/arm_states", next));
  ASSERT_TRUE(StateBecomes([](const auto& d) { return d.slave_arm_state().time_sec() == 2; }));
  // The log was cleared after the first heart, so exactly one coded error may follow, and it must
  // name the corrupt sample.
  const std::vector<std::string> errors = Messages("ERROR", "ErrorCode: 101300006, ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("corrupt sample"), std::string::npos) << errors[0];
}

TEST_F(Subscriptions, MessagesWhileNoStreamIsAdmittedAreTakenAndDropped) {
  bridge_->RequireTopic({"/robot/arm_states"});
  // With ServingCount at 0 no stream is admitted: samples are still taken, but the bridge drops
  // them.
  bridge_->ServingCount() = 0;
  auto sub = bridge_->SubscriptionOf("/robot/arm_states");
  ASSERT_NE(sub, nullptr);
  // The take count is read before publishing, so any rise proves this particular sample was taken.
  const std::uint64_t takes = sub->take_count();

  varnel_protocol_msg::ArmHeart stale;
  stale.TimeSec = 7;
  stale.Lock = true;
  ASSERT_NO_FATAL_FAILURE(Publish("/robot/arm_states", stale));
  // Taken, not left for the next stream.
  ASSERT_TRUE(ros_test::Eventually([&] { return sub->take_count() > takes; }));
  // time_sec stays at its initial 0 because the dropped sample never reached the state.
  EXPECT_EQ(bridge_->StateData().Snapshot().slave_arm_state().time_sec(), 0);

  bridge_->ServingCount() = 1;
  varnel_protocol_msg::ArmHeart fresh;
  fresh.TimeSec = 8;
  ASSERT_NO_FATAL_FAILURE(Publish("/robot/arm_states", fresh));
  ASSERT_TRUE(StateBecomes([](const auto& d) { return d.slave_arm_state().time_sec() == 8; }));
  // Had the stale heart's lock of true been applied, the later fresh heart (lock false) would have
  // logged a lock change.
  EXPECT_TRUE(Messages("INFO", "arm lock changed").empty());  // the stale lock never reached the state
}

TEST_F(Subscriptions, ATopicIsSubscribedOnceAndAnUnknownOneIsLoggedAndSkipped) {
  ros_test::ClearLog();
  // The duplicate within this call, and the repeat in the next call, subscribe nothing new. The
  // unknown topic is logged and left out.
  bridge_->RequireTopic({"/robot/arm_states", "/robot/arm_states", "/not/a/state/topic"});
  bridge_->RequireTopic({"/robot/arm_states"});
  EXPECT_EQ(bridge_->SubscribedTopics(), std::vector<std::string>{"/robot/arm_states"});
  EXPECT_EQ(Messages("ERROR", ""),
            std::vector<std::string>{"new sub error: no message type for topic /not/a/state/topic"});
  // Two "start spin" records for one topic mean each RequireTopic call restarts that topic's spin,
  // even when it is already subscribed.
  ASSERT_TRUE(ros_test::Eventually([] { return Count("INFO", "start spin /robot/arm_states") == 2; }));
  EXPECT_EQ(Count("INFO", "stop all subscribeNode ..."), 2);
  EXPECT_EQ(Count("INFO", "stop all subscribeNode spin success"), 1);  // none ran before the first

  // ReleaseTopic returns false when any listed topic is not subscribed, yet it still releases the
  // ones that are. An empty list returns true.
  EXPECT_FALSE(bridge_->ReleaseTopic({"/robot/arm_states", "/not/a/state/topic"}));
  EXPECT_EQ(Count("INFO", "release /robot/arm_states"), 1);
  EXPECT_TRUE(bridge_->SubscribedTopics().empty());
  EXPECT_FALSE(bridge_->ReleaseTopic({"/robot/arm_states"}));
  EXPECT_TRUE(bridge_->ReleaseTopic({}));
}

TEST_F(Subscriptions, SubscribeAndReleaseWhileSamplesFlow) {
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> sent{0};
  // Every 2 ms the robot thread publishes the arm's whole state with six_force[3] raised by one.
  // The converted force therefore keeps growing while topics are subscribed and released.
  std::thread robot([&] {
    sim_arm::ArmState state;
    while (!stop) {
      state.six_force[3] = static_cast<double>(++sent);
      arm_->SetState(state);
      (void)arm_->PublishState();
      std::this_thread::sleep_for(2ms);
    }
  });
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // The force is read before subscribing, so the check below needs a sample taken during this
    // round.
    const double seen = bridge_->StateData().Snapshot().force_control().force();
    bridge_->RequireTopic(kStateTopics);
    EXPECT_TRUE(StateBecomes([&](const auto& d) { return d.force_control().force() > seen; }));
    // Releasing all six topics must succeed every round, since each was subscribed just before.
    EXPECT_TRUE(bridge_->ReleaseTopic(kStateTopics));
  }
  stop = true;
  // Joining the robot thread before the final checks ensures no publish races them.
  robot.join();
  EXPECT_TRUE(bridge_->SubscribedTopics().empty());
  EXPECT_TRUE(Messages("ERROR", "").empty());
  // Each release cancels the force topic's spin, which is logged once per round, so eight rounds
  // give eight records.
  EXPECT_EQ(Count("INFO", "stop spin /robot/six_force_control : context canceled"), 8);
}

}  // namespace
