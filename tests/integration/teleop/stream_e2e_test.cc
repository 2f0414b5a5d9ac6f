// Teleoperation streams through the whole system: operator → tunnel → server → DDS → simulated arm.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/arm_control.pb.h"
#include "cloud/session_manage.pb.h"
#include "dds_env.h"
#include "google/protobuf/empty.pb.h"
#include "peer.h"
#include "server_process.h"
#include "session_manage.h"
#include "sim_arm.h"
#include "test_certs.h"

namespace {

using namespace std::chrono_literals;
using arm_control::ArmTele;
namespace names = sim_arm::names;

constexpr char kStreamMethod[] = "/arm_control.ArmControlStreamServer/ArmTeleStream";
constexpr char kStart[] = "/session_manage.ArmControlSessionServerService/StartArmControlSessionWithToken";
constexpr char kStop[] = "/session_manage.ArmControlSessionServerService/StopArmControlSessionWithToken";

utils::UUID Id(char fill) {
  utils::UUID id;
  id.set_uuid(std::string(16, fill));
  return id;
}

// One operator stream: sends commands with the session token and a rising count, and sorts what the
// robot sends into state pushes and acknowledgements.
class Operator {
 public:
  Operator(std::shared_ptr<cloudpeer::PeerCall> call, utils::UUID token)
      : call_(std::move(call)), token_(std::move(token)), reader_([this] { Read(); }) {}
  ~Operator() {
    (void)call_->Cancel();
    reader_.join();
  }

  // Sends one message and returns its count.
  std::int64_t Send(arm_control::ControlType type, arm_control::ReqMassage body = {}) {
    ArmTele msg;
    const std::int64_t count = ++count_;
    msg.mutable_req_header()->set_count(count);
    msg.mutable_req_header()->mutable_timestamp()->set_seconds(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    *msg.mutable_req_header()->mutable_token() = token_;
    msg.set_control_type(type);
    *msg.mutable_req_massage() = std::move(body);
    EXPECT_TRUE(call_->SendMsg(msg).ok());
    return count;
  }
  void SetToken(utils::UUID token) { token_ = std::move(token); }

  // The acknowledgement of message `count`.
  std::optional<ArmTele> WaitAck(std::int64_t count, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mu_);
    std::optional<ArmTele> found;
    cv_.wait_for(lock, timeout, [&] {
      for (const ArmTele& a : acks_)
        if (a.ack().count() == count) found = a;
      return found.has_value() || ended_;
    });
    return found;
  }
  // Waits until `n` pushes have come; returns all that came.
  std::vector<ArmTele> WaitPushes(std::size_t n, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return pushes_.size() >= n || ended_; });
    return pushes_;
  }
  // The first push after the ones seen so far that satisfies `pred`.
  std::optional<ArmTele> WaitPush(const std::function<bool(const ArmTele&)>& pred,
                                  std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mu_);
    std::optional<ArmTele> found;
    cv_.wait_for(lock, timeout, [&] {
      for (; seen_ < pushes_.size(); ++seen_)
        if (pred(pushes_[seen_])) {
          found = pushes_[seen_++];
          return true;
        }
      return ended_;
    });
    return found;
  }
  std::vector<ArmTele> Pushes() {
    std::lock_guard lock(mu_);
    return pushes_;
  }
  // The stream's final status once it has ended.
  std::optional<core::Status> WaitEnd(std::chrono::milliseconds timeout = 20s) {
    return call_->WaitStatus(timeout);
  }

 private:
  void Read() {
    for (;;) {
      auto msg = call_->RecvMsg<ArmTele>(1h);
      std::lock_guard lock(mu_);
      if (!msg.ok()) {
        ended_ = true;
        cv_.notify_all();
        return;
      }
      (msg->has_ack() ? acks_ : pushes_).push_back(std::move(*msg));
      cv_.notify_all();
    }
  }

  std::shared_ptr<cloudpeer::PeerCall> call_;
  utils::UUID token_;
  std::atomic<std::int64_t> count_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ArmTele> acks_, pushes_;
  std::size_t seen_ = 0;
  bool ended_ = false;
  std::thread reader_;
};

class StreamE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::uint32_t domain = dds_env::RequireLoopbackDomain();
    ASSERT_FALSE(HasFatalFailure());
    sim_arm::Options arm_options;
    arm_options.domain_id = domain;
    arm_options.state_interval = 0ms;  // state samples only when a test publishes them
    auto arm = sim_arm::SimArm::Start(arm_options);
    ASSERT_TRUE(arm.ok()) << arm.error().message();
    arm_ = std::move(*arm);

    cloudpeer::PeerOptions peer_options;
    peer_options.server_cert = testsupport::Certs().server_cert;
    peer_options.server_key = testsupport::Certs().server_key;
    peer_options.services = {&sessions_};
    auto peer = cloudpeer::CloudPeer::Start(peer_options);
    ASSERT_TRUE(peer.ok()) << peer.error().message();
    peer_ = std::move(*peer);

    config_ = std::filesystem::temp_directory_path() / ("armctl-e2e-" + dds_env::Unique("c") + ".yaml");
    std::ofstream(config_) << "Server:\n  RunMode: debug\n  AllowDelay: 200\n  Topics:\n"
                           << "    - /exception_handle\n    - /robot/arm_states\n"
                           << "    - /robot/joint_states_control\n    - /force_sensor/wrench\n"
                           << "  SendStateDataInterval: 50\n  SessionHeartbeatInterval: 1\n"
                           << "  HeartNotRecvAllow: 3\n  SendMainArmJointInterval: 20\n"
                           << "  LowerHook: 11\n  PutAwayHook: 22\n  StartRotate: 33\n  StopRotate: 44\n";
    testsupport::ServerSpec spec;
    spec.peer_target = peer_->target();
    spec.config = config_.string();
    server_ = std::make_unique<testsupport::ServerProcess>(spec);

    session_tunnel_ = peer_->WaitForTunnel(testsupport::kSessionService, 30s);
    ASSERT_NE(session_tunnel_, nullptr) << server_->Log();
    session_manage::StartArmControlSessionWithTokenReq start;
    *start.mutable_sessionid() = Id('s');
    *start.mutable_token() = token_;
    auto started = session_tunnel_->UnaryMsg<google::protobuf::Empty>(kStart, start);
    ASSERT_TRUE(started.ok()) << started.error().message();
  }
  void TearDown() override {
    if (HasFailure() && server_) std::cerr << "server log:\n" << server_->Log();
    server_.reset();
    peer_.reset();
    arm_.reset();
    std::filesystem::remove(config_);
  }

  // Opens a stream on the current stream tunnel.
  std::unique_ptr<Operator> Open() {
    auto tunnel = peer_->WaitForTunnel(testsupport::kStreamService, 30s);
    if (tunnel == nullptr) return nullptr;
    stream_tunnel_ = tunnel;
    auto call = tunnel->NewCall(kStreamMethod);
    if (!call.ok()) return nullptr;
    return std::make_unique<Operator>(*call, token_);
  }
  // Opens a further stream on the tunnel of the last one.
  std::shared_ptr<cloudpeer::PeerCall> OpenSecond() {
    auto call = stream_tunnel_->NewCall(kStreamMethod);
    return call.ok() ? *call : nullptr;
  }

  static arm_control::ReqMassage SwitchTo(arm_control::ControlState state) {
    arm_control::ReqMassage body;
    body.set_control_state(state);
    body.set_switch_state(true);
    return body;
  }

  utils::UUID token_ = Id('t');
  cloudpeer::SessionManageFake sessions_;
  std::unique_ptr<sim_arm::SimArm> arm_;
  std::unique_ptr<cloudpeer::CloudPeer> peer_;
  std::filesystem::path config_;
  std::unique_ptr<testsupport::ServerProcess> server_;
  std::shared_ptr<cloudpeer::PeerTunnel> session_tunnel_;
  std::shared_ptr<cloudpeer::PeerTunnel> stream_tunnel_;
};

TEST_F(StreamE2E, OneStreamAtATimeAndAJogAnsweredWithTheArmsResult) {
  auto op = Open();
  ASSERT_NE(op, nullptr);
  ASSERT_FALSE(op->WaitPushes(1).empty());  // admitted: the pushes have begun

  auto second = OpenSecond();
  ASSERT_NE(second, nullptr);
  auto refused = second->WaitStatus(20s);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->code(), core::Code::kUnknown);
  EXPECT_EQ(refused->message(), "being controled by other");

  auto idle = op->WaitAck(op->Send(arm_control::switch_state, SwitchTo(arm_control::tele_idle)));
  ASSERT_TRUE(idle.has_value());
  EXPECT_TRUE(idle->ack().result()) << idle->ack().errormsg();

  arm_control::ReqMassage jog;
  jog.mutable_jog_move()->set_joint1(5);
  jog.mutable_jog_move()->set_joint6(-3);
  jog.mutable_jog_move()->set_controltype(0);
  auto moved = op->WaitAck(op->Send(arm_control::jog_move, jog));
  ASSERT_TRUE(moved.has_value());
  EXPECT_TRUE(moved->ack().result()) << moved->ack().errormsg();
  auto calls = arm_->WaitFor(names::kJogMove, 1, 10000ms);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].detail.find("joint1: 5"), std::string::npos) << calls[0].detail;
  EXPECT_NE(calls[0].detail.find("joint6: -3"), std::string::npos) << calls[0].detail;

  arm_->SetAnswer(names::kJogPositionMove, sim_arm::Answer::Failure("out of reach"));
  arm_control::ReqMassage axis;
  axis.mutable_jog_move()->set_x(7);
  axis.mutable_jog_move()->set_controltype(1);
  auto refused_move = op->WaitAck(op->Send(arm_control::jog_move, axis));
  ASSERT_TRUE(refused_move.has_value());
  EXPECT_FALSE(refused_move->ack().result());
  EXPECT_EQ(refused_move->ack().errormsg(), "out of reach");

  // Pushes carry the robot's own rising count and the session token.
  const std::vector<ArmTele> pushes = op->WaitPushes(5);
  ASSERT_GE(pushes.size(), 5u);
  for (std::size_t i = 1; i < pushes.size(); ++i) {
    EXPECT_GT(pushes[i].req_header().count(), pushes[i - 1].req_header().count());
  }
  EXPECT_EQ(pushes.back().req_header().token().uuid(), token_.uuid());
  EXPECT_EQ(pushes.back().req_massage().state_data().server_state(), arm_control::tele_idle);
}

TEST_F(StreamE2E, AnAbnormalConditionReachesExactlyOnePush) {
  auto op = Open();
  ASSERT_NE(op, nullptr);
  ASSERT_FALSE(op->WaitPushes(1).empty());
  ASSERT_TRUE(arm_->PublishException(102800042).ok());
  auto abnormal = op->WaitPush([](const ArmTele& p) {
    return p.req_massage().state_data().abnormal_message().error_code() == "102800042";
  });
  ASSERT_TRUE(abnormal.has_value());
  EXPECT_EQ(abnormal->req_massage().state_data().abnormal_message().error_massage(), "slave arm abnormal");
  const std::size_t seen = op->Pushes().size();
  const std::vector<ArmTele> later = op->WaitPushes(seen + 5);
  for (std::size_t i = seen; i < later.size(); ++i) {
    EXPECT_EQ(later[i].req_massage().state_data().abnormal_message().error_code(), "");
  }

  // Arm samples reach the pushes too.
  sim_arm::ArmState state = arm_->state();
  state.lock = true;
  state.joints = {1, 2, 3, 4, 5, 6};
  arm_->SetState(state);
  ASSERT_TRUE(arm_->PublishState().ok());
  auto sampled = op->WaitPush([](const ArmTele& p) {
    const auto& d = p.req_massage().state_data();
    return d.slave_arm_state().lock() && d.joint_state().position_size() == 6;
  });
  ASSERT_TRUE(sampled.has_value());
  EXPECT_EQ(sampled->req_massage().state_data().joint_state().position(5), 6);
}

TEST_F(StreamE2E, AWrongTokenEndsTheStream) {
  auto op = Open();
  ASSERT_NE(op, nullptr);
  ASSERT_FALSE(op->WaitPushes(1).empty());
  op->SetToken(Id('x'));
  op->Send(arm_control::open_air_valve);
  EXPECT_TRUE(stream_tunnel_->WaitEnded(20s));
  EXPECT_TRUE(arm_->ObservationsOf(names::kSuctionCup).empty() ||
              arm_->ObservationsOf(names::kSuctionCup).front().detail == "{data: false}");
  // The robot dials a new stream tunnel, and the right token is served again.
  auto again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->WaitPushes(1).empty());
}

TEST_F(StreamE2E, TheSessionKickOutReachesOnePushAndEndsTheStream) {
  auto op = Open();
  ASSERT_NE(op, nullptr);
  ASSERT_FALSE(op->WaitPushes(1).empty());
  session_manage::StopArmControlSessionWithTokenReq stop;
  *stop.mutable_token() = token_;
  ASSERT_TRUE(session_tunnel_->UnaryMsg<google::protobuf::Empty>(kStop, stop).ok());
  EXPECT_TRUE(stream_tunnel_->WaitEnded(20s));
  std::size_t kicked = 0;
  for (const ArmTele& p : op->Pushes()) {
    const auto& abnormal = p.req_massage().state_data().abnormal_message();
    if (abnormal.error_massage() == "Session kicked out") {
      ++kicked;
      EXPECT_EQ(abnormal.error_code(), "101300033");
    }
  }
  EXPECT_EQ(kicked, 1u);
}

TEST_F(StreamE2E, TheStreamsEndMakesTheArmSafe) {
  auto op = Open();
  ASSERT_NE(op, nullptr);
  ASSERT_FALSE(op->WaitPushes(1).empty());
  auto started = op->WaitAck(op->Send(arm_control::start_tele_control));
  ASSERT_TRUE(started.has_value());
  EXPECT_TRUE(started->ack().result()) << started->ack().errormsg();
  auto task_start = arm_->WaitFor(names::kDoTask, 1, 10000ms);
  ASSERT_EQ(task_start.size(), 1u);
  EXPECT_NE(task_start[0].detail.find("cmd: 507"), std::string::npos) << task_start[0].detail;
  arm_->ClearObservations();

  op.reset();  // the operator goes away

  auto stopped = arm_->WaitFor(names::kDoTask, 1, 20000ms);
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_NE(stopped[0].detail.find("cmd: 508"), std::string::npos) << stopped[0].detail;
  EXPECT_EQ(arm_->WaitFor(names::kArmTask, 1, 10000ms).size(), 1u);  // cancel of every goal
  auto rotate = arm_->WaitFor(names::kServoMotorCtrl, 1, 10000ms);
  ASSERT_EQ(rotate.size(), 1u);
  EXPECT_EQ(rotate[0].detail, "{data: 44}");
  auto hook = arm_->WaitFor(names::kServoCtrl, 1, 10000ms);
  ASSERT_EQ(hook.size(), 1u);
  EXPECT_EQ(hook[0].detail, "{data: 22}");
  auto valve = arm_->WaitFor(names::kSuctionCup, 1, 10000ms);
  ASSERT_EQ(valve.size(), 1u);
  EXPECT_EQ(valve[0].detail, "{data: false}");
  auto feedback = arm_->WaitFor(names::kForceFeedback, 1, 10000ms);
  ASSERT_EQ(feedback.size(), 1u);
  EXPECT_EQ(feedback[0].detail, "{data: false}");

  // The next operator is admitted once the clean-up is over.
  auto next = Open();
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->WaitPushes(1).empty());
}

}  // namespace
