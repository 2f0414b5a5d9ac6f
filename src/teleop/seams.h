#pragma once

#include <functional>
#include <memory>

#include "conf/conf.h"
#include "conf/config.h"
#include "core/status.h"
#include "hardware_info/uuid.h"
#include "session/session_store.h"
#include "teleop/arm_bridge.h"
#include "teleop/clock.h"
#include "teleop/process_state.h"
#include "teleop/session_client.h"

namespace teleop {

// The robot UUID from the hardware-identity library.
core::Result<hardware_info::Uuid> HardwareRobotUuid();

// Everything the teleoperation stream reaches outside itself. The start-up fills it with the real
// parts; tests put in their own.
struct Seams {
  // Must be given.
  std::shared_ptr<ArmBridge> bridge;
  // The stored session pair of the session service. Must be given.
  std::shared_ptr<session::SessionStore> sessions;
  // The session-management client (created once, kept for the process), or nullptr.
  SessionClientProvider session_client;
  // Queues a stop signal for the stream tunnel when the stop-signal queue is empty. Must be given.
  std::function<void()> send_stop_signal;
  // The robot's identity (one hardware-identity handle per call).
  std::function<core::Result<hardware_info::Uuid>()> robot_uuid = HardwareRobotUuid;
  std::shared_ptr<Clock> clock = SystemClock();
  std::shared_ptr<ProcessState> process = ProcessState::Global();
  // Read when the seams are made: after the configuration is loaded.
  conf::ServerConfig config = conf::Conf().RunConfig.Server;
};

}  // namespace teleop
