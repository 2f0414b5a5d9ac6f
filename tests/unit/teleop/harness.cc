/*
 * Builds fake-backed dependencies for one teleop stream and runs a single ArmTeleStream call on a
 * thread of its own. Harness fills the server config with small fixed intervals and starts a
 * session under its token. MakeSeams then hands the shared fakes to the server, with closures that
 * read the harness's own fields through `this`, so the Harness must outlive any server built from
 * those seams. StreamRun starts the call in its constructor, after the optional prepare hook.
 * Wait, End and the destructor all block on done_, and they end the process if it is not set
 * within kLimit.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace teleop_test {

// Clearing first keeps records from an earlier test in the same process out of this test's counts.
Harness::Harness() {
  Logs::Clear();
  config.Topics = {"/robot/arm_states", "/exception_handle"};
  config.SendStateDataInterval = 100;
  config.SessionHeartbeatInterval = 5;
  // The liveness tests depend on these values: HeartNotRecvAllow 3 gives the first watchdog
  // warning at the fourth second, and SessionHeartbeatInterval 5 gives the first beat after five
  // one-second steps.
  config.HeartNotRecvAllow = 3;
  config.SendMainArmJointInterval = 50;
  config.AllowDelay = 100;
  config.LowerHook = 11;
  config.PutAwayHook = 12;
  config.StartRotate = 13;
  config.StopRotate = 14;
  session_id.set_uuid(std::string(16, '\x01'));
  token.set_uuid("SECRET-TOKEN-16B");
  // Started here so that messages built by Msg carry the token of an open session.
  sessions->Start(session_id, token);
}

std::shared_ptr<const teleop::Seams> Harness::MakeSeams() {
  auto seams = std::make_shared<teleop::Seams>();
  seams->bridge = bridge;
  seams->sessions = sessions;
  // client_absent is read only when MakeSeams runs, so changing it afterwards does not alter seams
  // already made.
  if (!client_absent) {
    seams->session_client = [c = client] { return c; };
  } else {
    seams->session_client = [] { return std::shared_ptr<teleop::SessionStateClient>(); };
  }
  // uuid_error is read on each call, not when the seams are made. Otherwise byte i is 0xa0 + i, so
  // bytes 0 and 1 are 0xa0 and 0xa1, the robot id the session heart beat test expects.
  seams->robot_uuid = [this]() -> core::Result<hardware_info::Uuid> {
    if (uuid_error) return *uuid_error;
    hardware_info::Uuid u;
    for (std::size_t i = 0; i < u.bytes.size(); ++i) u.bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
    return u;
  };
  // TryPutIfEmpty keeps at most one pending stop in the queue, while stop_requests counts every
  // signal.
  seams->send_stop_signal = [this] {
    (void)stop_queue.TryPutIfEmpty(1);
    {
      // The counter changes under stop_mu_, so WaitStopRequests cannot check its predicate between
      // the increment and the notify and miss the wake.
      std::lock_guard lock(stop_mu_);
      ++stop_requests;
      stop_cv_.notify_all();
    }
    stopped.Notify();
  };
  seams->clock = clock;
  seams->process = process;
  seams->config = config;
  return seams;
}

bool Harness::WaitStopRequests(int n) {
  std::unique_lock lock(stop_mu_);
  return stop_cv_.wait_for(lock, kLimit, [&] { return stop_requests.load() >= n; });
}

arm_control::ArmTele Harness::Msg(arm_control::ControlType type, std::int64_t count) const {
  arm_control::ArmTele m;
  m.mutable_req_header()->set_count(count);
  *m.mutable_req_header()->mutable_token() = token;
  m.set_control_type(type);
  return m;
}

StreamRun::StreamRun(teleop::RobotArmControlServer& server, const Prepare& prepare) {
  if (prepare) prepare(stream);
  // The thread holds `server` by reference, so the server must outlive this StreamRun.
  thread_ = core::Thread([this, &server] {
    result_ = server.ArmTeleStream(stream);
    // result_ is written before done_ is set; Wait reads it only after seeing done_ set.
    done_.Notify();
  });
}

StreamRun::~StreamRun() {
  // Cancelling ends the stream's context, which makes Recv and Send fail, so the call has a reason
  // to return.
  stream.Cancel();
  if (!done_.WaitFor(kLimit)) {
    // The call never returned: the thread cannot be joined, so the process cannot go on.
    std::fprintf(stderr, "ArmTeleStream did not return after its context ended\n");
    // _Exit ends the process with status 3 at once, without running destructors or exit handlers.
    std::_Exit(3);
  }
}

core::Status StreamRun::Wait() {
  if (!done_.WaitFor(kLimit)) {
    std::fprintf(stderr, "ArmTeleStream did not return in time\n");
    std::_Exit(3);
  }
  return result_;
}

core::Status StreamRun::End() {
  stream.Cancel();
  return Wait();
}

}  // namespace teleop_test
