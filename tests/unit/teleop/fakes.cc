/*
 * Scriptable fakes for the teleop bridge, telestream and session client. FakeBridge turns each
 * call into a text key, logs it under a mutex, and answers with the Outcome set for that exact
 * key, or success when none is set; tests then read or wait on the log. FakeTeleStream records
 * what is sent and feeds Recv from an inbox the test fills. FakeSessionClient opens a
 * FakeSessionCall per request, keeps the newest, and lets tests queue replies, inject failures and
 * wait on sends and receives. Each wait gives up after kLimit.
 */
#include "fakes.h"

#include "log/format.h"

namespace teleop_test {

// ---- FakeBridge

void FakeBridge::Set(const std::string& call, Outcome outcome) {
  std::lock_guard lock(mu_);
  outcomes_[call] = std::move(outcome);
}

std::vector<std::string> FakeBridge::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void FakeBridge::ClearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
  // Also drops the recorded control positions, so both logs restart together.
  control_topics_.clear();
}

int FakeBridge::CountCalls(const std::string& call) const {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const auto& c : calls_) n += c == call ? 1 : 0;
  return n;
}

bool FakeBridge::WaitCalls(const std::string& call, int n) const {
  std::unique_lock lock(mu_);
  // Counts only exact key matches; Enter notifies on each logged call, and false means fewer than
  // n arrived within kLimit.
  return cv_.wait_for(lock, kLimit, [&] {
    int found = 0;
    for (const auto& c : calls_) found += c == call ? 1 : 0;
    return found >= n;
  });
}

std::vector<std::vector<double>> FakeBridge::ControlTopics() const {
  std::lock_guard lock(mu_);
  return control_topics_;
}

void FakeBridge::SetModel(std::uint32_t model) {
  state_.Update([&](arm_control::StateData& d) { d.mutable_slave_arm_state()->set_model(model); });
}

Outcome FakeBridge::Enter(const std::string& call, const core::ContextPtr* ctx) {
  // The hook runs before mu_ is taken, so it may block or call other bridge methods without
  // deadlocking; the call is logged only after it returns.
  if (on_call) on_call(call, ctx);
  std::lock_guard lock(mu_);
  calls_.push_back(call);
  cv_.notify_all();
  auto it = outcomes_.find(call);
  // Keys with no scripted outcome answer as success.
  return it == outcomes_.end() ? Outcome::Ok() : it->second;
}

// Maps an outcome onto a typed response: kError becomes an error result, while other kinds build a
// response whose success field is true only for kOk. The last branch covers responses with a
// numeric Success, where 0 means ok and 1 failure; e.g. kRefused on JogMove yields Success 1
// carrying the outcome's text.
template <class R>
core::Result<R> FakeBridge::Answer(const std::string& call, const core::ContextPtr& ctx) {
  const Outcome o = Enter(call, &ctx);
  if (o.kind == Outcome::kError) return core::Error::Plain(o.text);
  R response;
  if constexpr (std::is_same_v<R, std_srvs_srv::SetBool_Response>) {
    response.Success = o.kind == Outcome::kOk;
    response.Message = o.text;
  } else if constexpr (std::is_same_v<R, varnel_protocol_action::ArmTaskDecision_GetResult_Response>) {
    response.Result.Status = o.kind == Outcome::kOk;
    response.Result.Errmsg = o.text;
  } else {
    response.Success = o.kind == Outcome::kOk ? 0 : 1;
    response.Message = o.text;
  }
  return response;
}

core::Status FakeBridge::Done(const std::string& call, const core::ContextPtr* ctx) {
  const Outcome o = Enter(call, ctx);
  // Any kind other than kOk, kRefused included, becomes a plain error here.
  if (o.kind == Outcome::kOk) return {};
  return core::Error::Plain(o.text);
}

core::Status FakeBridge::TaskCenter(const std::string& call, const core::ContextPtr& ctx) {
  const Outcome o = Enter(call, &ctx);
  if (o.kind == Outcome::kOk) return {};
  // Only task-center calls turn kRefused into a wrap of teleop::TaskCenterRefused, which sets a
  // refusal apart from the plain error of other kinds.
  if (o.kind == Outcome::kRefused) return core::Error::Wrap(o.text, teleop::TaskCenterRefused());
  return core::Error::Plain(o.text);
}

namespace {
// Call keys spell booleans this way, so a scripted key reads e.g. SwitchModel(true).
std::string Bool(bool v) { return v ? "true" : "false"; }
}  // namespace

core::Result<std_srvs_srv::SetBool_Response> FakeBridge::LockOrUnLockArm(const core::ContextPtr& ctx,
                                                                         bool lock) {
  return Answer<std_srvs_srv::SetBool_Response>("LockOrUnLockArm(" + Bool(lock) + ")", ctx);
}
core::Result<std_srvs_srv::SetBool_Response> FakeBridge::SwitchModel(const core::ContextPtr& ctx,
                                                                     bool real_time) {
  auto r = Answer<std_srvs_srv::SetBool_Response>("SwitchModel(" + Bool(real_time) + ")", ctx);
  // With model_follows_switch set, only a successful answer moves the state's slave arm model:
  // true gives 1, false gives 0.
  if (model_follows_switch && r.ok() && r->Success) SetModel(real_time ? 1 : 0);
  return r;
}
core::Result<std_srvs_srv::SetBool_Response> FakeBridge::SlaveReturnSavePose(const core::ContextPtr& ctx,
                                                                             bool value) {
  return Answer<std_srvs_srv::SetBool_Response>("SlaveReturnSavePose(" + Bool(value) + ")", ctx);
}
core::Result<std_srvs_srv::SetBool_Response> FakeBridge::OpenForceFeedback(const core::ContextPtr& ctx,
                                                                           bool open) {
  return Answer<std_srvs_srv::SetBool_Response>("OpenForceFeedback(" + Bool(open) + ")", ctx);
}
core::Result<varnel_protocol_srv::JogMove_Response> FakeBridge::JogMove(const core::ContextPtr& ctx,
                                                                        const arm_control::JogMove& body) {
  // The key embeds the body's short debug text, so a scripted outcome must match that text
  // exactly.
  return Answer<varnel_protocol_srv::JogMove_Response>("JogMove(" + body.ShortDebugString() + ")", ctx);
}
core::Result<varnel_protocol_srv::JogPositionMove_Response> FakeBridge::JogMoveAxis(
    const core::ContextPtr& ctx, const arm_control::JogMove& body) {
  return Answer<varnel_protocol_srv::JogPositionMove_Response>("JogMoveAxis(" + body.ShortDebugString() + ")",
                                                               ctx);
}
core::Result<varnel_protocol_action::ArmTaskDecision_GetResult_Response> FakeBridge::DoAutoTask(
    const core::ContextPtr& ctx, arm_control::AutomaticDressChange change) {
  // The enum enters the key as its integer value.
  return Answer<varnel_protocol_action::ArmTaskDecision_GetResult_Response>(
      "DoAutoTask(" + std::to_string(static_cast<int>(change)) + ")", ctx);
}
core::Status FakeBridge::CancelAutoTask(const core::ContextPtr& ctx) { return Done("CancelAutoTask", &ctx); }
core::Status FakeBridge::StartArmControl(const core::ContextPtr& ctx) {
  return TaskCenter("StartArmControl", ctx);
}
core::Status FakeBridge::StopArmControl(const core::ContextPtr& ctx) {
  return TaskCenter("StopArmControl", ctx);
}
core::Status FakeBridge::SendControlTopic(const std::vector<double>& position) {
  const std::string call = "SendControlTopic(" + logging::Sprintf("%v", position) + ")";
  // The outcome is taken first, but the position is recorded even when that outcome is an error.
  core::Status s = Done(call, nullptr);
  std::lock_guard lock(mu_);
  control_topics_.push_back(position);
  return s;
}
core::Status FakeBridge::SendSuctionCupActionTopic(bool open) {
  return Done("SendSuctionCupActionTopic(" + Bool(open) + ")", nullptr);
}
core::Status FakeBridge::SendServoCtrlTopic(std::uint16_t value) {
  return Done("SendServoCtrlTopic(" + std::to_string(value) + ")", nullptr);
}
core::Status FakeBridge::SendServoMotorCtrlTopic(std::uint16_t value) {
  return Done("SendServoMotorCtrlTopic(" + std::to_string(value) + ")", nullptr);
}
void FakeBridge::RequireTopic(const std::vector<std::string>& topics) {
  (void)Enter("RequireTopic", nullptr);
  // The call is logged but its outcome ignored; the topics are then stored under mu_.
  std::lock_guard lock(mu_);
  required_topics = topics;
}
bool FakeBridge::ReleaseTopic(const std::vector<std::string>&) {
  (void)Enter("ReleaseTopic", nullptr);
  // Reports success whatever outcome was scripted.
  return true;
}

// ---- FakeTeleStream

FakeTeleStream::FakeTeleStream() {
  // Send and Recv share this cancellable context; once it ends, Send returns its error instead of
  // recording.
  std::tie(ctx_, cancel_) = core::Context::WithCancel(core::Context::Background());
}

core::Status FakeTeleStream::Send(const arm_control::ArmTele& message) {
  if (on_send) {
    // A failing on_send hook rejects the message before the context check, and the message is not
    // recorded.
    if (core::Status s = on_send(message); !s.ok()) return s;
  }
  if (auto err = ctx_->Err()) return *err;
  std::lock_guard lock(mu_);
  sent_.push_back(message);
  cv_.notify_all();
  return {};
}

core::Result<arm_control::ArmTele> FakeTeleStream::Recv() {
  {
    std::lock_guard lock(mu_);
    // Counted and signalled before blocking, so WaitRecvCalls(n) returning true means the nth Recv
    // has at least started.
    ++recv_calls_;
    cv_.notify_all();
  }
  auto item = inbox_.Take(ctx_);
  if (!item.ok()) return item.error();
  return std::move(*item);
}

// Whatever TryPut reports is discarded.
void FakeTeleStream::Deliver(arm_control::ArmTele message) { (void)inbox_.TryPut(std::move(message)); }
void FakeTeleStream::DeliverError(core::Error error) { (void)inbox_.TryPut(std::move(error)); }

std::vector<arm_control::ArmTele> FakeTeleStream::Sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

std::vector<arm_control::ArmTele> FakeTeleStream::Replies() const {
  std::vector<arm_control::ArmTele> out;
  // Replies are the sent messages carrying an ack; Pushes below are the rest, both in send order.
  for (auto& m : Sent()) {
    if (m.has_ack()) out.push_back(m);
  }
  return out;
}

std::vector<arm_control::ArmTele> FakeTeleStream::Pushes() const {
  std::vector<arm_control::ArmTele> out;
  for (auto& m : Sent()) {
    if (!m.has_ack()) out.push_back(m);
  }
  return out;
}

bool FakeTeleStream::WaitReplies(std::size_t n) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kLimit, [&] {
    std::size_t found = 0;
    for (const auto& m : sent_) found += m.has_ack() ? 1 : 0;
    return found >= n;
  });
}

bool FakeTeleStream::WaitPushes(std::size_t n) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kLimit, [&] {
    std::size_t found = 0;
    for (const auto& m : sent_) found += m.has_ack() ? 0 : 1;
    return found >= n;
  });
}

int FakeTeleStream::recv_calls() const {
  std::lock_guard lock(mu_);
  return recv_calls_;
}

bool FakeTeleStream::WaitRecvCalls(int n) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kLimit, [&] { return recv_calls_ >= n; });
}

// ---- FakeSessionCall

void FakeSessionCall::Reply(bool active) {
  // Each call queues one answer for a later Recv.
  session_manage::UpdateSessionStateResp r;
  r.set_active(active);
  (void)replies_.TryPut(std::move(r));
}

void FakeSessionCall::Fail(core::Error error) {
  std::lock_guard lock(mu_);
  // Closing the queue wakes a Recv blocked in Take, which then finds failure_ and returns it.
  failure_ = std::move(error);
  replies_.Close();
}

void FakeSessionCall::FailSends(core::Error error) {
  std::lock_guard lock(mu_);
  // Later Sends still record the request but then return this error.
  send_failure_ = std::move(error);
}

std::vector<session_manage::UpdateSessionStateReq> FakeSessionCall::Sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

bool FakeSessionCall::WaitSent(std::size_t n) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kLimit, [&] { return sent_.size() >= n; });
}

bool FakeSessionCall::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

int FakeSessionCall::recv_calls() const {
  std::lock_guard lock(mu_);
  return recv_calls_;
}

bool FakeSessionCall::WaitRecvCalls(int n) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kLimit, [&] { return recv_calls_ >= n; });
}

core::Status FakeSessionCall::Send(const session_manage::UpdateSessionStateReq& request) {
  std::lock_guard lock(mu_);
  // After CloseSend, requests are rejected and not recorded.
  if (closed_) return core::Error::Plain("send after close");
  sent_.push_back(request);
  if (send_failure_) return *send_failure_;
  cv_.notify_all();
  return {};
}

core::Result<session_manage::UpdateSessionStateResp> FakeSessionCall::Recv() {
  {
    std::lock_guard lock(mu_);
    ++recv_calls_;
    cv_.notify_all();
    // failure_ is checked before waiting for calls made after Fail, and again after Take for a
    // Recv already blocked when Fail closed the queue.
    if (failure_) return *failure_;
  }
  auto reply = replies_.Take(ctx_);
  if (reply.ok()) return std::move(*reply);
  std::lock_guard lock(mu_);
  if (failure_) return *failure_;
  return reply.error();
}

core::Status FakeSessionCall::CloseSend() {
  std::lock_guard lock(mu_);
  // Only the send side closes; Recv keeps working.
  closed_ = true;
  return {};
}

// ---- FakeSessionClient

namespace {
// Shares ownership of the call, so the test can still inspect it through last() after the code
// under test drops the stream.
class CallView final : public teleop::SessionStateStream {
 public:
  explicit CallView(std::shared_ptr<FakeSessionCall> call) : call_(std::move(call)) {}
  core::Status Send(const session_manage::UpdateSessionStateReq& r) override { return call_->Send(r); }
  core::Result<session_manage::UpdateSessionStateResp> Recv() override { return call_->Recv(); }
  core::Status CloseSend() override { return call_->CloseSend(); }

 private:
  std::shared_ptr<FakeSessionCall> call_;
};
}  // namespace

core::Result<std::unique_ptr<teleop::SessionStateStream>> FakeSessionClient::UpdateSessionState(
    const core::ContextPtr& ctx) {
  // open_error fails the open before any call is created, leaving last() unchanged.
  if (open_error) return *open_error;
  auto call = std::make_shared<FakeSessionCall>(ctx);
  {
    std::lock_guard lock(mu_);
    // Each open replaces the previous call, so last() sees only the newest stream.
    last_ = call;
  }
  return std::unique_ptr<teleop::SessionStateStream>(new CallView(call));
}

std::shared_ptr<FakeSessionCall> FakeSessionClient::last() const {
  std::lock_guard lock(mu_);
  return last_;
}

}  // namespace teleop_test
