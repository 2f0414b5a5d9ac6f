#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/event.h"
#include "core/queue.h"
#include "core/thread.h"
#include "fake_clock.h"
#include "fakes.h"
#include "log_capture.h"
#include "session/session_store.h"
#include "teleop/seams.h"
#include "teleop/server.h"

namespace teleop_test {

// The seams of a stream, all replaced. A session with `token` is started unless a test clears it.
struct Harness {
  Harness();

  std::shared_ptr<FakeBridge> bridge = std::make_shared<FakeBridge>();
  std::shared_ptr<session::SessionStore> sessions = std::make_shared<session::SessionStore>();
  std::shared_ptr<FakeSessionClient> client = std::make_shared<FakeSessionClient>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<teleop::ProcessState> process = std::make_shared<teleop::ProcessState>();
  core::Queue<int> stop_queue{10};
  std::atomic<int> stop_requests{0};
  core::Event stopped;  // set by the first stop signal
  // Waits until `n` stop signals were sent (queued or not).
  [[nodiscard]] bool WaitStopRequests(int n);
  conf::ServerConfig config;
  bool client_absent = false;
  std::optional<core::Error> uuid_error;
  utils::UUID session_id;
  utils::UUID token;

  std::shared_ptr<const teleop::Seams> MakeSeams();

 private:
  std::mutex stop_mu_;
  std::condition_variable stop_cv_;

 public:
  // A message from the operator with the stored token.
  arm_control::ArmTele Msg(arm_control::ControlType type, std::int64_t count = 7) const;
  // The four timers of a running stream (pusher, session heart beat, watchdog, joint pusher) wait.
  [[nodiscard]] bool Settle() { return clock->Settle(4); }
};

// One ArmTeleStream call on a thread of its own. `prepare` sets the stream and the fakes up before
// the call starts (hooks assigned later would race with the call's threads).
class StreamRun {
 public:
  using Prepare = std::function<void(FakeTeleStream&)>;
  explicit StreamRun(teleop::RobotArmControlServer& server, const Prepare& prepare = {});
  ~StreamRun();

  FakeTeleStream stream;

  // Waits for the call to return (it must within the limit) and gives its result.
  core::Status Wait();
  // Ends the stream's context, then Wait().
  core::Status End();
  bool returned() const { return done_.IsSet(); }

 private:
  core::Status result_;
  core::Event done_;
  core::Thread thread_;
};

}  // namespace teleop_test
