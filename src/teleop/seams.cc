/*
 * Reads the robot UUID through a new hardware-identity handle, passing any creation error through.
 */
#include "teleop/seams.h"

#include "hardware_info/hardware_info.h"

namespace teleop {

core::Result<hardware_info::Uuid> HardwareRobotUuid() {
  auto info = hardware_info::NewHardwareInfo();
  if (!info.ok()) return info.error();
  return info->GetUuid();
}

}  // namespace teleop
