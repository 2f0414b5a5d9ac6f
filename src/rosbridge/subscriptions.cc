// The state-topic subscriptions, their spinners and the conversion into the shared arm state.
#include <exception>

#include "log/log.h"
#include "ros/wait_set.h"
#include "rosbridge/conversions.h"
#include "rosbridge/log_forms.h"
#include "rosbridge/names.h"
#include "rosbridge/ros.h"
#include "rosidl/c_message.h"

namespace ros {

namespace {

namespace n = arm_names;

// The message type of a state topic; none for a topic the bridge does not know.
const ::types::MessageTypeSupport* MessageTypeOf(const std::string& topic) {
  // The topic names are compared one by one, and the type chosen here also decides which `As<>`
  // cast SubCallback applies to that topic's messages; an unknown topic gives null, which both
  // callers log and skip.
  if (topic == n::kExceptionHandle) return &varnel_protocol_msg::ExceptionHandleTypeSupport::Instance();
  if (topic == n::kArmStates) return &varnel_protocol_msg::ArmHeartTypeSupport::Instance();
  if (topic == n::kArmPositionControl)
    return &varnel_protocol_msg::RemoteArmControlPoseTypeSupport::Instance();
  if (topic == n::kJointStatesControl) return &sensor_msgs_msg::JointStateTypeSupport::Instance();
  if (topic == n::kSixForceControl) return &varnel_protocol_msg::RemoteArmControlForceTypeSupport::Instance();
  if (topic == n::kWrench) return &geometry_msgs_msg::WrenchStampedTypeSupport::Instance();
  return nullptr;
}

// One message of the subscription in native form: none when it holds no more.
core::Result<std::unique_ptr<::types::Message>> getSubMsg(Subscription& sub,
                                                          const ::types::MessageTypeSupport& ts) {
  // Taken encoded and decoded here, so that a sample that does not decode reaches the bridge's own
  // error record instead of being dropped silently below it.
  auto got = sub.TakeEncoded();
  // A failed take is passed on unchanged; an empty take below gives a null message, which
  // SubCallback reads as "nothing left".
  if (!got.ok()) return got.error();
  if (!*got) return std::unique_ptr<::types::Message>();
  ::types::CMessage c(ts);
  // The sample goes through a C message of the type support, which CMessage frees on every return,
  // the decode error path included; a decode error returns before any native message is made.
  if (core::Status decoded = sub.type().Decode(**got, c.get()); !decoded.ok()) return decoded.error();
  std::unique_ptr<::types::Message> message = ts.New();
  c.To(*message);
  return message;
}

// Unchecked downcast: it holds only because the message was made by the type support MessageTypeOf
// picked for the same topic.
template <class M>
const M& As(const ::types::Message& message) {
  return static_cast<const M&>(message);
}

}  // namespace

// Topics already subscribed are skipped, and one with no known type or a failed create is logged
// and skipped, so the remaining topics are still subscribed; the spinners of every topic are
// stopped first and restarted afterwards.
void Ros::RequireTopic(const std::vector<std::string>& topics) {
  std::lock_guard topic_lock(topic_mutex_);
  {
    std::unique_lock spin_lock = CancelSubscriptionSpinAndLock();
    for (const std::string& topic : topics) {
      if (subscribers_.contains(topic)) continue;
      const ::types::MessageTypeSupport* ts = MessageTypeOf(topic);
      if (ts == nullptr) {
        log::Errorf("new sub error: %v", core::Error::Plain("no message type for topic " + topic));
        continue;
      }
      auto sub = Subscription::Create(service_node_, OnGraph(topic), ts->TypeSupport(), QoS::Default(),
                                      [this, topic](Subscription& s) { SubCallback(topic, s); });
      if (!sub.ok()) {
        log::Errorf("new sub error: %v", sub.error());
        continue;
      }
      subscribers_[topic] = std::move(*sub);
    }
  }
  // Called after the inner block has released the spin lock, since StartSubscriptionSpinAsync
  // takes the same mutex itself.
  StartSubscriptionSpinAsync();
}

// Returns false when any listed topic was not subscribed; the listed topics that were subscribed
// are still closed and removed.
bool Ros::ReleaseTopic(const std::vector<std::string>& topics) {
  std::lock_guard topic_lock(topic_mutex_);
  bool all = true;
  {
    std::unique_lock spin_lock = CancelSubscriptionSpinAndLock();
    for (const std::string& topic : topics) {
      auto it = subscribers_.find(topic);
      if (it == subscribers_.end()) {
        all = false;
        continue;
      }
      log::Infof("release %s", topic);
      it->second->Close();
      subscribers_.erase(it);
    }
  }
  StartSubscriptionSpinAsync();
  return all;
}

std::vector<std::string> Ros::SubscribedTopics() const {
  std::lock_guard topic_lock(topic_mutex_);
  std::vector<std::string> out;
  for (const auto& [topic, sub] : subscribers_) out.push_back(topic);
  return out;
}

std::shared_ptr<Subscription> Ros::SubscriptionOf(const std::string& topic) const {
  std::lock_guard topic_lock(topic_mutex_);
  auto it = subscribers_.find(topic);
  // A topic that is not subscribed gives null.
  return it == subscribers_.end() ? nullptr : it->second;
}

// The mutex is locked before the spinners are stopped and handed back still locked, so the caller
// edits the map while no spinner runs and no start can run at the same time.
std::unique_lock<std::mutex> Ros::CancelSubscriptionSpinAndLock() {
  log::Infof("stop all subscribeNode ...");
  std::unique_lock lock(sub_spin_cancel_mutex_);
  if (StopSubscriptionSpinners()) log::Infof("stop all subscribeNode spin success");
  return lock;
}

// False before the first start, when there is no context to cancel; otherwise it cancels the
// context and blocks until every spinner has decremented the counter.
bool Ros::StopSubscriptionSpinners() {
  if (!spin_subscribe_node_ctx_) return false;
  cancel_subscription_spin_();
  {
    std::unique_lock lock(wg_mu_);
    wg_cv_.wait(lock, [this] { return subscribe_wg_ == 0; });
  }
  // The thread objects are dropped only after each spinner has reported its exit through the
  // counter.
  spinner_threads_.clear();
  return true;
}

void Ros::StartSubscriptionSpinAsync() {
  std::lock_guard lock(sub_spin_cancel_mutex_);
  // Each start gets a new cancelable context, replacing the one the last stop cancelled.
  std::tie(spin_subscribe_node_ctx_, cancel_subscription_spin_) =
      core::Context::WithCancel(core::Context::Background());
  for (const auto& [topic, sub] : subscribers_) {
    {
      std::lock_guard wg(wg_mu_);
      // The count goes up before the thread exists, so a stop that comes right after still waits
      // for this spinner.
      ++subscribe_wg_;
    }
    // Each thread holds its own copies of the context, topic name and subscription pointer, so
    // removing the topic from the map later does not pull them from under it.
    spinner_threads_.emplace_back([this, ctx = spin_subscribe_node_ctx_, topic = topic, sub = sub] {
      subscriptionSpinner(ctx, topic, sub);
    });
  }
}

void Ros::subscriptionSpinner(const core::ContextPtr& ctx, const std::string& topic,
                              std::shared_ptr<Subscription> sub) {
  auto ws = WaitSet::Create(subscribe_node_->context());
  if (!ws.ok()) {
    // Without its wait set the topic receives nothing until the spinners are next restarted.
    log::Errorf("failed to NewWaitSet %s : %s", topic, ws.error().message());
  } else if (auto key = (*ws)->AddSubscription(std::move(sub)); !key.ok()) {
    log::Errorf("stop spin %s : %s", topic, key.error().message());
  } else {
    log::Infof("start spin %s", topic);
    const core::Status st = (*ws)->Run(ctx);
    // A cancelled context means the stop was asked for and is logged as information; any other end
    // of Run is logged as an error.
    if (ctx->Done()) {
      log::Infof("stop spin %s : %s", topic, st.message());
    } else {
      log::Errorf("stop spin %s : %s", topic, st.message());
    }
  }
  // The wait set, which holds the subscription, is released before the count drops, so once a stop
  // returns no spinner's wait set holds a subscription.
  if (ws.ok()) ws->reset();
  // Reached on every path, failures included; a spinner that skipped this would leave
  // StopSubscriptionSpinners waiting forever.
  std::lock_guard wg(wg_mu_);
  --subscribe_wg_;
  wg_cv_.notify_all();
}

void Ros::SubCallback(const std::string& topic, Subscription& sub) {
  // With a serving count of zero every pending sample is taken and discarded until the take is
  // empty or fails.
  if (serving_count_.load() == 0) {
    // Taken and dropped: left in the history it would reach the next stream as stale state.
    for (;;) {
      auto dropped = sub.TakeEncoded();
      if (!dropped.ok() || !*dropped) return;
    }
  }
  const ::types::MessageTypeSupport* ts = MessageTypeOf(topic);
  if (ts == nullptr) {
    log::Errorf("unknown topic: %s", topic);
    return;
  }
  // Takes samples until none is left (null message) or a take fails with anything but data loss.
  for (;;) {
    std::unique_ptr<::types::Message> message;
    try {
      auto got = getSubMsg(sub, *ts);
      if (!got.ok()) {
        log::Errorf("ErrorCode: %d, %v", kRosErrorCode, got.error());
        // A sample that does not decode is lost; the ones behind it are still taken.
        if (got.error().IsCode(core::Code::kDataLoss)) continue;
        return;
      }
      message = std::move(*got);
    } catch (const std::exception& e) {
      log::Errorf("Recovered from panic: %v", e.what());
      return;
    }
    if (!message) return;

    if (topic == n::kJointStatesControl) {
      // Each branch converts the native message and writes only its own part of the shared state
      // inside Update.
      arm_control::JointState joints = ToJointState(As<sensor_msgs_msg::JointState>(*message));
      state_.Update([&](arm_control::StateData& d) { *d.mutable_joint_state() = std::move(joints); });
    } else if (topic == n::kWrench) {
      arm_control::Wrench wrench = ToWrench(As<geometry_msgs_msg::WrenchStamped>(*message));
      state_.Update([&](arm_control::StateData& d) { *d.mutable_wrench() = std::move(wrench); });
    } else if (topic == n::kArmPositionControl) {
      arm_control::PositionControl pose =
          ToPositionControl(As<varnel_protocol_msg::RemoteArmControlPose>(*message));
      state_.Update([&](arm_control::StateData& d) { *d.mutable_position_control() = std::move(pose); });
    } else if (topic == n::kSixForceControl) {
      arm_control::ForceControl force =
          ToForceControl(As<varnel_protocol_msg::RemoteArmControlForce>(*message));
      state_.Update([&](arm_control::StateData& d) { *d.mutable_force_control() = std::move(force); });
    } else if (topic == n::kArmStates) {
      arm_control::SlaveArmState heart = ToSlaveArmState(As<varnel_protocol_msg::ArmHeart>(*message));
      const bool lock = heart.lock();
      // The value the lambda returns comes back from Update here, so the log below fires only when
      // the lock flag differs from the state held before this message.
      const bool changed = state_.Update([&](arm_control::StateData& d) {
        const bool differs = d.slave_arm_state().lock() != lock;
        *d.mutable_slave_arm_state() = std::move(heart);
        return differs;
      });
      if (changed) log::Infof("arm lock changed: %v", lock);
    } else if (topic == n::kExceptionHandle) {
      const auto& exception = As<varnel_protocol_msg::ExceptionHandle>(*message);
      log::Infof("exception recv: %v", &exception);
      // Only slave arm errors reach the shared state; any other exception message is only logged
      // above.
      if (IsSlaveArmError(exception.Errornum)) {
        log::Errorf("ErrorCode: %d, slave arm error\n", exception.Errornum);
        state_.Update([&](arm_control::StateData& d) {
          auto* abnormal = d.mutable_abnormal_message();
          abnormal->set_error_code(std::to_string(exception.Errornum));
          abnormal->set_error_massage("slave arm abnormal");
        });
      }
    }
  }
}

}  // namespace ros
