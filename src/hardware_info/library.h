#pragma once

#include <memory>
#include <string>

#include "core/status.h"
#include "hardware_info/varnel_hardware.h"

namespace hardware_info::internal {

// The hardware-identity library's entry points. The first three are required; any other may be
// missing from a library build and is then null.
struct Library {
  std::string path;
  decltype(&VarnelHardwareInformation_create) create = nullptr;
  decltype(&VarnelHardwareInformation_get_uuid) get_uuid = nullptr;
  decltype(&VarnelHardwareInformation_destroy) destroy = nullptr;

  decltype(&VarnelHardwareInformation_get_hardware_info) get_hardware_info = nullptr;
  decltype(&VarnelHardwareInformation_get_hw_uuid) get_hw_uuid = nullptr;
  decltype(&VarnelHardwareInformation_get_robot_sn) get_robot_sn = nullptr;
  decltype(&VarnelHardwareInformation_get_cpu_serial_number) get_cpu_serial_number = nullptr;
  decltype(&VarnelHardwareInformation_get_machine_id) get_machine_id = nullptr;
  decltype(&VarnelHardwareInformation_get_robot_version_code) get_robot_version_code = nullptr;
  decltype(&VarnelHardwareInformation_get_robot_version) get_robot_version = nullptr;
  decltype(&VarnelHardwareInformation_get_board_type_code) get_board_type_code = nullptr;
  decltype(&VarnelHardwareInformation_get_board_type) get_board_type = nullptr;
  decltype(&VarnelHardwareInformation_get_robot_status_code) get_robot_status_code = nullptr;
  decltype(&VarnelHardwareInformation_get_robot_status) get_robot_status = nullptr;
  decltype(&VarnelHardwareInformation_writeUuid) write_uuid = nullptr;
  decltype(&VarnelHardwareInformation_writeSerial) write_serial = nullptr;
  decltype(&VarnelHardwareInformation_writeRobotStatus) write_robot_status = nullptr;
};

// The library at `path` (a soname or a file path), loaded at the first request for that path and
// kept loaded for the life of the process, since handles from it may outlive any one user.
// Thread-safe. A failed load is tried again at the next request.
core::Result<std::shared_ptr<const Library>> LoadLibrary(const std::string& path);

}  // namespace hardware_info::internal
