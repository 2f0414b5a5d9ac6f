#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/status.h"
#include "hardware_info/uuid.h"
#include "hardware_info/varnel_hardware.h"

namespace hardware_info {

namespace internal {
struct Library;
}

// One handle of the robot's hardware-identity library, destroyed exactly once when the wrapper goes.
// Used by one thread at a time; several wrappers may live on different threads. A moved-from wrapper
// may only be destroyed or assigned to.
//
// Texts are copied out of the library. Operations whose entry point the loaded library lacks return
// an empty text, 0 or false, and the UUID operations an error naming the entry point.
class HardwareInfo {
 public:
  HardwareInfo(HardwareInfo&& other) noexcept;
  HardwareInfo& operator=(HardwareInfo&& other) noexcept;
  HardwareInfo(const HardwareInfo&) = delete;
  HardwareInfo& operator=(const HardwareInfo&) = delete;
  ~HardwareInfo();

  // The robot UUID, from 32 hexadecimal digits (an absent text counts as empty); see hexToUuid for
  // the errors.
  [[nodiscard]] core::Result<Uuid> GetUuid();

  // Operations the server itself does not use, each a direct call of the library.
  std::string GetHardwareInfo(std::string_view key);
  [[nodiscard]] core::Result<Uuid> GetHwUuid();
  [[nodiscard]] core::Result<Uuid> GetRobotUuid();
  std::string GetCpuSerialNumber();
  [[nodiscard]] core::Result<Uuid> GetMachineId();
  std::int32_t GetVersionCode();
  std::string GetVersionStr();
  std::int32_t GetBoardTypeCode();
  std::string GetBoardTypeStr();
  std::int32_t GetRobotStatusCode();
  std::string GetRobotStatusStr();
  bool WriteUuid(std::string_view uuid);
  bool WriteSerial(std::string_view serial);
  bool WriteStatus(std::uint16_t status);

 private:
  friend core::Result<HardwareInfo> NewHardwareInfo();
  HardwareInfo(std::shared_ptr<const internal::Library> library, VarnelHardwareInformation* handle);

  core::Result<Uuid> UuidFrom(const char* (*get)(VarnelHardwareInformation*), const char* name);

  std::shared_ptr<const internal::Library> library_;
  VarnelHardwareInformation* handle_ = nullptr;
};

// Creates a handle of the library named by the setting ARMCTL_HARDWARE_LIB (default
// "libvarnel-hardware.so.3"). The library is loaded at the first call; failing to load it, or to find
// its create, get-UUID or destroy function, is the error. A null handle from the library is passed
// on to the library's other functions unchanged.
[[nodiscard]] core::Result<HardwareInfo> NewHardwareInfo();

}  // namespace hardware_info
