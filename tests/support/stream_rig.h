#pragma once

// The whole teleoperation path on loopback for soak tests and stream benchmarks: the simulated arm on
// the caller's DDS domain, the cloud peer with its session-management fake, the server executable
// with a run configuration of the chosen push interval, and a scripted operator whose session is
// started. The stream itself is the caller's to open and close.
//
//   testsupport::StreamRig::Options options;
//   options.domain_id = domain;
//   options.push_interval_ms = 5;
//   auto rig = testsupport::StreamRig::Start(options);
//   (*rig)->op().OpenStream();
//   testsupport::LoadTally tally;
//   testsupport::LoadRound((*rig)->op(), tally);

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "operator.h"
#include "peer.h"
#include "server_process.h"
#include "session_manage.h"
#include "sim_arm.h"

namespace testsupport {

class StreamRig {
 public:
  struct Options {
    std::uint32_t domain_id = 0;
    // Milliseconds between state pushes; 0 runs the server on the example configuration as it is.
    int push_interval_ms = 50;
    // Period of the arm's state topics, which the server copies into its pushes.
    std::chrono::milliseconds arm_state_interval{20};
    // Every arm observation; the arm keeps none itself, so a long run does not grow the test.
    std::function<void(const sim_arm::Observation&)> on_observation;
    armop::OperatorOptions operator_options;
  };

  // Everything up, the server online and a session started; an error carries the server's log.
  static core::Result<std::unique_ptr<StreamRig>> Start(Options options);
  ~StreamRig();
  StreamRig(const StreamRig&) = delete;
  StreamRig& operator=(const StreamRig&) = delete;

  sim_arm::SimArm& arm() { return *arm_; }
  ServerProcess& server() { return *server_; }
  armop::Operator& op() { return *op_; }
  pid_t pid() const { return server_->pid(); }

 private:
  StreamRig() = default;

  std::string config_;
  std::unique_ptr<sim_arm::SimArm> arm_;
  std::unique_ptr<cloudpeer::SessionManageFake> sessions_;
  std::unique_ptr<cloudpeer::CloudPeer> peer_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<armop::Operator> op_;
};

// What a command load got back.
struct LoadTally {
  std::int64_t sent = 0;
  std::int64_t replied = 0;           // acknowledged, whatever the result
  std::int64_t refused = 0;           // acknowledged with result false
  std::int64_t jogs_ok = 0;           // jog_move acknowledged with result true: each is one call of the arm
  std::vector<std::string> problems;  // the first few missing or refused replies, in words
};

// One round of the operator's everyday commands on an open stream: to tele_idle, a batch of joint and
// Cartesian jogs, valve, hook and rotation publications and a heart beat; to manual_control, a batch of
// master-arm poses; to manual_idle. Commands that depend on the state wait for the switch's reply,
// as an operator's client does. Returns false once the stream has ended.
bool LoadRound(armop::Operator& op, LoadTally& tally);

}  // namespace testsupport
