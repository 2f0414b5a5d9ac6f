#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/queue.h"
#include "teleop/arm_bridge.h"
#include "teleop/session_client.h"
#include "teleop/tele_stream.h"

namespace teleop_test {

inline constexpr std::chrono::seconds kLimit{20};

// How a fake bridge call ends: success, an error, or (for calls with a response) a response that
// refuses: SetBool success false, jog success 1, action status false, each carrying `text`; for the
// task-centre calls the refusal is the error `text` that wraps teleop::TaskCenterRefused().
struct Outcome {
  enum Kind { kOk, kError, kRefused };
  Kind kind = kOk;
  std::string text;

  static Outcome Ok() { return {}; }
  static Outcome Error(std::string text) { return {kError, std::move(text)}; }
  static Outcome Refused(std::string text) { return {kRefused, std::move(text)}; }
};

// Records every call as text, e.g. "SwitchModel(false)", "SendServoCtrlTopic(12)", "RequireTopic",
// in call order, and answers from a table keyed by that text (success by default).
class FakeBridge final : public teleop::ArmBridge {
 public:
  void Set(const std::string& call, Outcome outcome);
  // Runs at the start of every call, outside the fake's lock (may block); `ctx` is null for calls
  // without context. Set it before the bridge is used.
  std::function<void(const std::string& call, const core::ContextPtr* ctx)> on_call;

  std::vector<std::string> Calls() const;
  void ClearCalls();
  int CountCalls(const std::string& call) const;
  [[nodiscard]] bool WaitCalls(const std::string& call, int n = 1) const;
  std::vector<std::vector<double>> ControlTopics() const;
  void SetModel(std::uint32_t model);
  // As a real arm does: a real-time switch that succeeds sets the reported model (1 on, 0 off).
  // Set it before the bridge is used.
  bool model_follows_switch = false;

  core::Result<std_srvs_srv::SetBool_Response> LockOrUnLockArm(const core::ContextPtr& ctx,
                                                               bool lock) override;
  core::Result<std_srvs_srv::SetBool_Response> SwitchModel(const core::ContextPtr& ctx,
                                                           bool real_time) override;
  core::Result<std_srvs_srv::SetBool_Response> SlaveReturnSavePose(const core::ContextPtr& ctx,
                                                                   bool value) override;
  core::Result<std_srvs_srv::SetBool_Response> OpenForceFeedback(const core::ContextPtr& ctx,
                                                                 bool open) override;
  core::Result<varnel_protocol_srv::JogMove_Response> JogMove(const core::ContextPtr& ctx,
                                                              const arm_control::JogMove& body) override;
  core::Result<varnel_protocol_srv::JogPositionMove_Response> JogMoveAxis(
      const core::ContextPtr& ctx, const arm_control::JogMove& body) override;
  core::Result<varnel_protocol_action::ArmTaskDecision_GetResult_Response> DoAutoTask(
      const core::ContextPtr& ctx, arm_control::AutomaticDressChange change) override;
  core::Status CancelAutoTask(const core::ContextPtr& ctx) override;
  core::Status StartArmControl(const core::ContextPtr& ctx) override;
  core::Status StopArmControl(const core::ContextPtr& ctx) override;
  core::Status SendControlTopic(const std::vector<double>& position) override;
  core::Status SendSuctionCupActionTopic(bool open) override;
  core::Status SendServoCtrlTopic(std::uint16_t value) override;
  core::Status SendServoMotorCtrlTopic(std::uint16_t value) override;
  void RequireTopic(const std::vector<std::string>& topics) override;
  bool ReleaseTopic(const std::vector<std::string>& topics) override;
  armstate::SharedState& StateData() override { return state_; }
  std::atomic<std::int64_t>& ServingCount() override { return serving_count_; }
  std::mutex& ServeMutex() override { return serve_mutex_; }

  std::vector<std::string> required_topics;  // of the last RequireTopic

 private:
  Outcome Enter(const std::string& call, const core::ContextPtr* ctx);
  template <class R>
  core::Result<R> Answer(const std::string& call, const core::ContextPtr& ctx);
  core::Status Done(const std::string& call, const core::ContextPtr* ctx);
  core::Status TaskCenter(const std::string& call, const core::ContextPtr& ctx);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> calls_;
  std::map<std::string, Outcome> outcomes_;
  std::vector<std::vector<double>> control_topics_;
  armstate::SharedState state_;
  std::atomic<std::int64_t> serving_count_{0};
  std::mutex serve_mutex_;
};

// The server side of one stream: the test delivers what the operator sends and reads what the server
// sent. Recv and Send fail once the stream's context has ended.
class FakeTeleStream final : public teleop::TeleStream {
 public:
  FakeTeleStream();
  core::ContextPtr Context() const override { return ctx_; }
  core::Status Send(const arm_control::ArmTele& message) override;
  core::Result<arm_control::ArmTele> Recv() override;

  void Deliver(arm_control::ArmTele message);
  void DeliverError(core::Error error);
  void Cancel() { cancel_(); }
  // Runs inside Send before recording (may block or return an error).
  std::function<core::Status(const arm_control::ArmTele&)> on_send;

  std::vector<arm_control::ArmTele> Sent() const;
  std::vector<arm_control::ArmTele> Replies() const;  // messages with an ack
  std::vector<arm_control::ArmTele> Pushes() const;   // messages without
  [[nodiscard]] bool WaitReplies(std::size_t n) const;
  [[nodiscard]] bool WaitPushes(std::size_t n) const;
  [[nodiscard]] bool WaitRecvCalls(int n) const;
  int recv_calls() const;

 private:
  core::ContextPtr ctx_;
  core::CancelFunc cancel_;
  core::Queue<core::Result<arm_control::ArmTele>> inbox_{100000};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<arm_control::ArmTele> sent_;
  int recv_calls_ = 0;
};

// The session-state stream the fake client opened last, as the test sees it.
class FakeSessionCall {
 public:
  explicit FakeSessionCall(core::ContextPtr ctx) : ctx_(std::move(ctx)) {}

  void Reply(bool active);
  void Fail(core::Error error);  // every receive from now on fails at once with `error`
  void FailSends(core::Error error);

  std::vector<session_manage::UpdateSessionStateReq> Sent() const;
  [[nodiscard]] bool WaitSent(std::size_t n) const;
  bool closed() const;
  int recv_calls() const;
  [[nodiscard]] bool WaitRecvCalls(int n) const;
  const core::ContextPtr& ctx() const { return ctx_; }

  core::Status Send(const session_manage::UpdateSessionStateReq& request);
  core::Result<session_manage::UpdateSessionStateResp> Recv();
  core::Status CloseSend();

 private:
  core::ContextPtr ctx_;
  core::Queue<session_manage::UpdateSessionStateResp> replies_{1000};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<session_manage::UpdateSessionStateReq> sent_;
  std::optional<core::Error> failure_;
  std::optional<core::Error> send_failure_;
  bool closed_ = false;
  int recv_calls_ = 0;
};

class FakeSessionClient final : public teleop::SessionStateClient {
 public:
  core::Result<std::unique_ptr<teleop::SessionStateStream>> UpdateSessionState(
      const core::ContextPtr& ctx) override;

  std::optional<core::Error> open_error;
  std::shared_ptr<FakeSessionCall> last() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<FakeSessionCall> last_;
};

}  // namespace teleop_test
