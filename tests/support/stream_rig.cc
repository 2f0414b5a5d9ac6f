/*
 * Starts a full stream-test setup and drives load through it. Start brings up, in order, a
 * simulated arm on the test's DDS domain, a cloud peer serving a session-management fake, the
 * server process pointed at that peer, and an operator that waits for the server to come online
 * and opens a session. Any failure returns an error, and the partly built rig is torn down by its
 * destructor. LoadRound walks the server through its control states in batches of commands, each
 * sent in full before its replies are awaited, and tallies sends, replies, refusals and problems.
 */
#include "stream_rig.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <utility>

#include "test_certs.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

std::string WriteConfig(int push_interval_ms) {
  // The process id and a per-process counter keep each call's file name apart from other rigs, in
  // this process or another.
  static std::atomic<int> serial{0};
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("armctl-rig-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".yaml"))
          .string();
  // Only SendStateDataInterval varies; the rest is fixed text the server reads through -c.
  std::ofstream(path) << "Server:\n  RunMode: info\n  AllowDelay: 200\n  Topics:\n"
                      << "    - /exception_handle\n    - /robot/arm_states\n"
                      << "    - /robot/arm_position_control\n    - /robot/joint_states_control\n"
                      << "    - /robot/six_force_control\n    - /force_sensor/wrench\n"
                      << "  SendStateDataInterval: " << push_interval_ms << "\n"
                      << "  SessionHeartbeatInterval: 1\n  HeartNotRecvAllow: 3\n"
                      << "  SendMainArmJointInterval: 20\n"
                      << "  LowerHook: 1500\n  PutAwayHook: 500\n  StartRotate: 1\n  StopRotate: 0\n";
  return path;
}

}  // namespace

core::Result<std::unique_ptr<StreamRig>> StreamRig::Start(Options options) {
  std::unique_ptr<StreamRig> rig(new StreamRig());
  sim_arm::Options arm_options;
  arm_options.domain_id = options.domain_id;
  arm_options.state_interval = options.arm_state_interval;
  arm_options.keep_observations = false;
  arm_options.on_observation = std::move(options.on_observation);
  auto arm = sim_arm::SimArm::Start(std::move(arm_options));
  if (!arm.ok()) return arm.error();
  rig->arm_ = std::move(*arm);

  rig->sessions_ = std::make_unique<cloudpeer::SessionManageFake>();
  cloudpeer::PeerOptions peer_options;
  peer_options.server_cert = Certs().server_cert;
  peer_options.server_key = Certs().server_key;
  // The peer keeps a raw pointer to the fake, so sessions_ must outlive peer_; the destructor
  // resets them in that order.
  peer_options.services = {rig->sessions_.get()};
  auto peer = cloudpeer::CloudPeer::Start(peer_options);
  if (!peer.ok()) return peer.error();
  rig->peer_ = std::move(*peer);

  ServerSpec spec;
  spec.peer_target = rig->peer_->target();
  // With no push interval the server runs on ServerSpec's default configuration, and config_ stays
  // empty.
  if (options.push_interval_ms > 0) {
    rig->config_ = WriteConfig(options.push_interval_ms);
    spec.config = rig->config_;
  }
  rig->server_ = std::make_unique<ServerProcess>(spec);
  rig->op_ = std::make_unique<armop::Operator>(*rig->peer_, std::move(options.operator_options));
  core::Status online = rig->op_->WaitOnline();
  if (online.ok()) online = rig->op_->StartSession();
  // The server log is appended so that a failed start shows what the server wrote; returning here
  // destroys rig, which kills the server and releases the rest.
  if (!online.ok()) return core::Error::Plain(online.message() + "\nserver log:\n" + rig->server_->Log());
  return rig;
}

StreamRig::~StreamRig() {
  // The operator goes first, because it holds a reference to the peer.
  op_.reset();
  // The arm goes while the server still reads its topics: once the server is killed, each of the
  // arm's writers would wait out its linger for the dead reader's acknowledgements, seconds in all.
  arm_.reset();
  server_.reset();
  peer_.reset();
  // The fake goes after the peer that points at it.
  sessions_.reset();
  // Removes only a file this rig wrote.
  if (!config_.empty()) std::filesystem::remove(config_);
}

namespace {

// Sends every body, then waits for every reply; false once the stream has ended.
bool Batch(armop::Operator& op,
           const std::vector<std::pair<arm_control::ControlType, arm_control::ReqMassage>>& cmds,
           LoadTally& tally) {
  // Reply counts from Send, kept in send order, so every reply is awaited only after the whole
  // batch is out.
  std::vector<std::pair<arm_control::ControlType, std::int64_t>> counts;
  for (const auto& [type, body] : cmds) {
    auto count = op.Send(type, body);
    if (!count.ok()) {
      tally.problems.push_back(armop::TypeName(type) + " not sent: " + count.error().message());
      // A failed send ends the batch at once, and bodies already sent are not awaited.
      return false;
    }
    ++tally.sent;
    counts.emplace_back(type, *count);
  }
  bool open = true;
  for (const auto& [type, count] : counts) {
    auto reply = op.WaitReply(count, 10s);
    // Reply problems stop being recorded once 20 are listed, but the counters still grow; send
    // failures are recorded regardless.
    const bool kept = tally.problems.size() < 20;
    if (!reply.ok()) {
      if (kept)
        tally.problems.push_back(armop::TypeName(type) + " #" + std::to_string(count) +
                                 " no reply: " + reply.error().message());
      // A missed reply ends the round only if the stream has closed; a slow reply alone does not.
      open = open && op.stream_open();
      continue;
    }
    ++tally.replied;
    if (!reply->ack().result()) {
      ++tally.refused;
      if (kept)
        tally.problems.push_back(armop::TypeName(type) + " #" + std::to_string(count) +
                                 " refused: " + reply->ack().errormsg());
    } else if (type == arm_control::jog_move) {
      // Only accepted jog_move replies count as working jogs.
      ++tally.jogs_ok;
    }
  }
  return open;
}

}  // namespace

bool LoadRound(armop::Operator& op, LoadTally& tally) {
  using arm_control::ReqMassage;
  // Each state switch is a batch of its own, so its reply arrives before the commands meant for
  // the new state are sent.
  if (!Batch(op, {{arm_control::switch_state, armop::SwitchTo(arm_control::tele_idle)}}, tally)) return false;
  if (!Batch(op,
             {{arm_control::jog_move, armop::JointJog({1, 0, 0, 0, 0, -1})},
              {arm_control::jog_move, armop::CartesianJog(1, -1, 0)},
              {arm_control::open_air_valve, ReqMassage()},
              {arm_control::close_air_valve, ReqMassage()},
              {arm_control::lower_hook, ReqMassage()},
              {arm_control::put_away_hook, ReqMassage()},
              {arm_control::start_rotate, ReqMassage()},
              {arm_control::stop_rotate, ReqMassage()},
              {arm_control::heart_beat, ReqMassage()},
              {arm_control::jog_move, armop::JointJog({0, 2, 0, 0, -2, 0})}},
             tally)) {
    return false;
  }
  if (!Batch(op, {{arm_control::switch_state, armop::SwitchTo(arm_control::manual_control)}}, tally))
    return false;
  if (!Batch(op,
             {{arm_control::pose_data, armop::MasterJoints({0.1, 0.2, 0.3, 0.4, 0.5, 0.6})},
              {arm_control::pose_data, armop::MasterJoints({0.2, 0.3, 0.4, 0.5, 0.6, 0.7})},
              {arm_control::pose_data, armop::MasterJoints({0.3, 0.4, 0.5, 0.6, 0.7, 0.8})}},
             tally)) {
    return false;
  }
  // The round ends in manual_idle, and its result is the round's result, so a caller can repeat
  // rounds while it returns true.
  return Batch(op, {{arm_control::switch_state, armop::SwitchTo(arm_control::manual_idle)}}, tally);
}

}  // namespace testsupport
