// Publish and subscribe over real DDS on loopback: every member kind across contexts, wait sets
// holding subscriptions of another context, late joiners, and samples that cannot be decoded.

#include <armctl_test_msgs/msg/every_field.h>
#include <std_msgs/msg/u_int16.h>

#include <atomic>
#include <thread>

#include "armctl_test_msgs/native/samples.h"
#include "core/thread.h"
#include "ros/publisher.h"
#include "ros/subscription.h"
#include "ros/wait_set.h"
#include "ros_fixture.h"

namespace {

using ros_test::Eventually;
using ros_test::RosTest;

class PubSub : public RosTest {};

const rosidl_message_type_support_t* EveryField() {
  return ROSIDL_GET_MSG_TYPE_SUPPORT(armctl_test_msgs, msg, EveryField);
}
const rosidl_message_type_support_t* UInt16() { return ROSIDL_GET_MSG_TYPE_SUPPORT(std_msgs, msg, UInt16); }

// Runs a wait set on a thread of its own until destroyed.
class RunningWaitSet {
 public:
  // The run context is a cancelable child of Background, so only the destructor's cancel ends Run;
  // Run's status is stored in result_.
  explicit RunningWaitSet(std::unique_ptr<ros::WaitSet> ws) : ws_(std::move(ws)) {
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    cancel_ = cancel;
    thread_ = core::Thread([this, ctx = ctx] { result_ = ws_->Run(ctx); });
  }
  // Canceling comes before Stop so that Run returns and the thread can finish.
  ~RunningWaitSet() {
    cancel_();
    thread_.Stop();
  }
  ros::WaitSet& get() { return *ws_; }

 private:
  // thread_ is declared after ws_ and result_, so it is destroyed before the objects its function
  // uses.
  std::unique_ptr<ros::WaitSet> ws_;
  core::CancelFunc cancel_;
  core::Status result_;
  core::Thread thread_;
};

TEST_F(PubSub, MessagesOfEveryMemberKindCrossContextsThroughAWaitSetOfAThirdContext) {
  auto pub_ctx = NewContext();
  auto sub_ctx = NewContext();
  auto wait_ctx = NewContext();
  const std::string topic = "/" + dds_env::Unique("every_field");
  auto pub = ros::Publisher::Create(NewNode(pub_ctx, "talker"), topic, EveryField());
  ASSERT_TRUE(pub.ok()) << pub.error().message();

  // mu guards got and infos, which the callback fills on the wait set's thread while the test
  // thread polls them.
  std::mutex mu;
  std::vector<armctl_test_msgs__msg__EveryField*> got;
  std::vector<ros::MessageInfo> infos;
  auto sub = ros::Subscription::Create(NewNode(sub_ctx, "listener"), topic, EveryField(), ros::QoS::Default(),
                                       [&](ros::Subscription& s) {
                                         // Each call takes into a newly created message that the
                                         // test destroys at the end; a failed ASSERT returns only
                                         // from the callback.
                                         auto* msg = armctl_test_msgs__msg__EveryField__create();
                                         ros::MessageInfo info;
                                         auto taken = s.Take(msg, &info);
                                         ASSERT_TRUE(taken.ok()) << taken.error().message();
                                         ASSERT_TRUE(*taken);
                                         std::lock_guard lock(mu);
                                         got.push_back(msg);
                                         infos.push_back(info);
                                       });
  ASSERT_TRUE(sub.ok()) << sub.error().message();
  auto ws = ros::WaitSet::Create(wait_ctx);
  ASSERT_TRUE(ws.ok());
  ASSERT_TRUE((*ws)->AddSubscription(*sub).ok());
  RunningWaitSet running(std::move(*ws));
  // Publishing waits for the match so the samples are not sent before the subscription is
  // discovered.
  ASSERT_TRUE(Eventually([&] { return (*pub)->MatchedSubscriptions() == 1; }));

  std::vector<armctl_test_msgs__msg__EveryField*> sent;
  for (int v = 0; v < 3; ++v) {
    sent.push_back(armctl_test_msgs__msg__EveryField__create());
    rosidl_samples::FillC(sent.back(), v);
    ASSERT_TRUE((*pub)->Publish(sent.back()).ok());
  }
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return got.size() == 3;
  }));
  // Sent and received messages are paired by index, so the check relies on the samples arriving in
  // publish order.
  for (int v = 0; v < 3; ++v) {
    EXPECT_TRUE(armctl_test_msgs__msg__EveryField__are_equal(sent[v], got[v])) << "variant " << v;
    // The source timestamp must be set, and the receive time can be no earlier than it.
    EXPECT_GT(infos[v].source_timestamp_ns, 0);
    EXPECT_GE(infos[v].received_timestamp_ns, infos[v].source_timestamp_ns);
    armctl_test_msgs__msg__EveryField__destroy(sent[v]);
    armctl_test_msgs__msg__EveryField__destroy(got[v]);
  }
}

TEST_F(PubSub, ACallbackThatLeavesItsMessageIsNotCalledAgainUntilTheNextOne) {
  auto ctx = NewContext();
  auto node = NewNode(ctx, "declining");
  const std::string topic = "/" + dds_env::Unique("declined");
  auto pub = ros::Publisher::Create(node, topic, UInt16());
  // calls counts every callback, and take decides whether the callback takes its message; both are
  // atomic because the callback runs on the wait set's thread.
  std::atomic<int> calls{0};
  std::atomic<bool> take{false};
  std::mutex mu;
  std::vector<int> taken;
  auto sub = ros::Subscription::Create(node, topic, UInt16(), ros::QoS::Default(), [&](ros::Subscription& s) {
    calls++;
    if (!take) return;
    std_msgs__msg__UInt16 msg{};
    if (auto r = s.Take(&msg); r.ok() && *r) {
      std::lock_guard lock(mu);
      taken.push_back(msg.data);
    }
  });
  ASSERT_TRUE(pub.ok() && sub.ok());
  auto ws = ros::WaitSet::Create(ctx);
  ASSERT_TRUE((*ws)->AddSubscription(*sub).ok());
  RunningWaitSet running(std::move(*ws));
  ASSERT_TRUE(Eventually([&] { return (*pub)->MatchedSubscriptions() == 1; }));

  std_msgs__msg__UInt16 first{11};
  ASSERT_TRUE((*pub)->Publish(&first).ok());
  ASSERT_TRUE(Eventually([&] { return calls == 1; }));
  // The 200 ms pause gives a wait set that fires again for the untaken message time to show a
  // second call.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(calls, 1) << "the wait set kept calling for a message nobody takes";

  // The next message wakes the callback again; the one left behind comes first.
  take = true;
  std_msgs__msg__UInt16 second{22};
  ASSERT_TRUE((*pub)->Publish(&second).ok());
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return taken.size() == 2;
  }));
  // 11 was left behind and is taken by the first call after take is set, and 22 by the following
  // call.
  EXPECT_EQ(taken, (std::vector<int>{11, 22}));
}

TEST_F(PubSub, ATransientLocalSubscriberJoiningLateGetsTheLastMessages) {
  auto ctx = NewContext();
  auto node = NewNode(ctx, "late");
  const std::string topic = "/" + dds_env::Unique("latched");
  ros::QoS latched;
  // Depth 1 with transient local durability keeps only the last publish for subscribers that join
  // later, so of 1, 2, 3 only 3 remains.
  latched.depth = 1;
  latched.durability = ros::QoS::Durability::kTransientLocal;
  auto pub = ros::Publisher::Create(node, topic, UInt16(), latched);
  ASSERT_TRUE(pub.ok());
  for (std::uint16_t v : {1, 2, 3}) {
    std_msgs__msg__UInt16 msg{v};
    ASSERT_TRUE((*pub)->Publish(&msg).ok());
  }
  auto other = NewContext();
  // The subscription is created in another context after all publishes and has no callback, so
  // Take is polled directly.
  auto sub = ros::Subscription::Create(NewNode(other, "joiner"), topic, UInt16(), latched);
  ASSERT_TRUE(sub.ok());
  std_msgs__msg__UInt16 msg{};
  ASSERT_TRUE(Eventually([&] {
    auto r = (*sub)->Take(&msg);
    return r.ok() && *r;
  }));
  EXPECT_EQ(msg.data, 3);
}

TEST_F(PubSub, AnUndecodableSampleIsDroppedWithALogRecordAndTheNextOneIsTaken) {
  auto ctx = NewContext();
  auto node = NewNode(ctx, "robust");
  const std::string topic = "/" + dds_env::Unique("garbage");
  auto pub = ros::Publisher::Create(node, topic, EveryField());
  auto sub = ros::Subscription::Create(node, topic, EveryField());
  ASSERT_TRUE(pub.ok() && sub.ok());
  // The match comes first so that the raw samples below reach the subscription.
  ASSERT_TRUE(Eventually([&] { return (*pub)->MatchedSubscriptions() == 1; }));

  ASSERT_TRUE((*pub)->PublishEncoded({0x00, 0x01, 0x00, 0x00, 0x01, 0xff}).ok());  // ends inside a member
  ASSERT_TRUE((*pub)->PublishEncoded({0x00}).ok());                                // not even a header
  auto* good = armctl_test_msgs__msg__EveryField__create();
  rosidl_samples::FillC(good, 2);
  ASSERT_TRUE((*pub)->Publish(good).ok());

  auto* msg = armctl_test_msgs__msg__EveryField__create();
  // Take is polled until it yields a message; equality with good shows that neither raw sample
  // came out of Take.
  ASSERT_TRUE(Eventually([&] {
    auto r = (*sub)->Take(msg);
    return r.ok() && *r;
  }));
  EXPECT_TRUE(armctl_test_msgs__msg__EveryField__are_equal(good, msg));
  // The drop is expected in the captured log, named with the topic.
  EXPECT_TRUE(ros_test::LogContains("dropped a sample on " + topic));
  armctl_test_msgs__msg__EveryField__destroy(good);
  armctl_test_msgs__msg__EveryField__destroy(msg);
}

TEST_F(PubSub, AWaitSetReturnsWhenItsCallContextEndsOrItsContextShutsDown) {
  auto ctx = NewContext();
  auto ws = ros::WaitSet::Create(ctx);
  ASSERT_TRUE(ws.ok());
  // A call context that ends after 50 ms ends Run with kDeadlineExceeded, and the same wait set is
  // run again below.
  core::Status st = (*ws)->Run(ros_test::Timeout(std::chrono::milliseconds(50)));
  EXPECT_EQ(st.code(), core::Code::kDeadlineExceeded);

  // Shutdown from another thread must end a Run whose call context never ends.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ctx->Shutdown();
  });
  st = (*ws)->Run(core::Context::Background());
  stopper.join();
  EXPECT_EQ(st.code(), core::Code::kFailedPrecondition) << st.message();
  // A shut-down context also refuses to create new nodes.
  EXPECT_FALSE(ros::Node::Create(ctx, "too_late").ok());
}

}  // namespace
