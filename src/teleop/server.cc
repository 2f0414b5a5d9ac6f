#include "teleop/server.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conf/intervals.h"
#include "log/log.h"
#include "teleop/active_stream.h"

namespace teleop {

RobotArmControlServer::RobotArmControlServer(std::shared_ptr<const Seams> seams) : seams_(std::move(seams)) {}

core::Status RobotArmControlServer::ArmTeleStream(TeleStream& stream) {
  const Seams& seams = *seams_;
  ArmBridge& bridge = *seams.bridge;
  log::Infof("inter ArmTeleStream");
  // A stream paced by a period of zero or less would flood the operator, the cloud's session
  // management and the arm: it is refused before it takes the slot, the topics or a session-state
  // stream.
  if (std::optional<core::Error> refused = RefuseUnpacedStream(seams.config)) return *refused;
  // Checked before the slot's lock: a stream that passes while the previous one is still cleaning
  // up waits for that clean-up below.
  if (bridge.ServingCount().load() > 0) return core::Error::Plain("being controled by other");

  std::lock_guard serve(bridge.ServeMutex());
  bridge.ServingCount().fetch_add(1);
  bridge.RequireTopic(seams.config.Topics);

  core::Result<hardware_info::Uuid> uuid = seams.robot_uuid();
  if (!uuid.ok()) return AbortSetUp(uuid.error());
  utils::UUID robot_id;
  robot_id.set_uuid(std::string(uuid->bytes.begin(), uuid->bytes.end()));

  std::shared_ptr<SessionStateClient> client = seams.session_client ? seams.session_client() : nullptr;
  if (client == nullptr) return AbortSetUp(core::Error::Plain("session manage client is not available"));
  auto session = client->UpdateSessionState(stream.Context());
  if (!session.ok()) return AbortSetUp(session.error());
  if (*session == nullptr) return AbortSetUp(core::Error::Plain("session state stream is not available"));

  seams.process->SetLastHeartTime(seams.clock->Now());
  {
    ActiveStream active(seams, stream, std::move(robot_id), std::move(*session));
    active.StartWorkers();
    active.PushLoop();
    // Nothing is pushed any more: the condition this stream leaves is cleared now, not with the
    // reset after the workers, whose wait includes the arm-safe sequence. A condition written from
    // here on (a session stop's kick-out, say) is the next stream's first push.
    ClearAbnormalMessage();
    bridge.ServingCount().fetch_sub(1);
    log::Infof("close topic data stream");
    active.HalfCloseSession();
    // Before the reset and before the slot is freed: a command still in a ROS call cannot change
    // the state after the reset, and the arm-safe sequence reads the slave arm's real mode and ends
    // before a new operator gets the arm.
    active.JoinWorkers();
  }
  EndOfStream();
  return {};
}

std::optional<core::Error> RefuseUnpacedStream(const conf::ServerConfig& config) {
  const std::vector<conf::NonPositiveInterval> bad = conf::NonPositiveIntervals(config);
  if (bad.empty()) return std::nullopt;
  std::string text = "teleoperation stream refused:";
  for (std::size_t i = 0; i < bad.size(); ++i) text += (i == 0 ? " " : "; ") + bad[i].Text();
  log::Errorf("%s", text);
  return core::Error::Status(core::Code::kFailedPrecondition, std::move(text));
}

core::Status RobotArmControlServer::AbortSetUp(const core::Error& error) {
  ClearAbnormalMessage();
  seams_->bridge->ServingCount().fetch_sub(1);
  EndOfStream();
  return error;
}

void RobotArmControlServer::ClearAbnormalMessage() {
  seams_->bridge->StateData().Update(
      [](arm_control::StateData& data) { data.mutable_abnormal_message()->Clear(); });
}

void RobotArmControlServer::EndOfStream() {
  const Seams& seams = *seams_;
  seams.send_stop_signal();
  seams.bridge->StateData().Update([](arm_control::StateData& data) {
    data.set_server_state(arm_control::unknow_control_state);
    data.mutable_slave_arm_state()->Clear();
  });
  (void)seams.bridge->ReleaseTopic(seams.config.Topics);
}

}  // namespace teleop
