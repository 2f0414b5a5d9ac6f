/*
 * Wraps one handle from the dynamically loaded hardware library. NewHardwareInfo gets the shared
 * Library table from internal::LoadLibrary and asks its create function for a handle. Each getter
 * then checks that its optional entry point was resolved, calls it with the handle and copies any
 * returned C string. The wrapper destroys its handle through the table's destroy function when it
 * is destroyed or assigned over; a moved-from wrapper has a null library and destroys nothing.
 */
#include "hardware_info/hardware_info.h"

#include <utility>

#include "hardware_info/library.h"
#include "settings/settings.h"

namespace hardware_info {
namespace {

// A null C string from the library becomes empty, so no std::string is ever built from a null
// pointer.
std::string Copy(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

core::Result<HardwareInfo> NewHardwareInfo() {
  auto library = internal::LoadLibrary(settings::Value(settings::kHardwareLib));
  if (!library.ok()) return library.error();
  // create is a required entry point, checked non-null by LoadLibrary, so it can be called without
  // a check; its result is not checked.
  VarnelHardwareInformation* handle = (*library)->create();
  // LoadLibrary's cache keeps its own copy of the table, so the library outlives every wrapper.
  return HardwareInfo(std::move(*library), handle);
}

HardwareInfo::HardwareInfo(std::shared_ptr<const internal::Library> library,
                           VarnelHardwareInformation* handle)
    : library_(std::move(library)), handle_(handle) {}

HardwareInfo::HardwareInfo(HardwareInfo&& other) noexcept
    : library_(std::move(other.library_)), handle_(std::exchange(other.handle_, nullptr)) {}

HardwareInfo& HardwareInfo::operator=(HardwareInfo&& other) noexcept {
  if (this != &other) {
    // The wrapper's own handle is destroyed before it takes the other's, and self-assignment is
    // skipped so a handle is never destroyed and then kept.
    if (library_ != nullptr) library_->destroy(handle_);
    library_ = std::move(other.library_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

// A moved-from wrapper has no library and destroys nothing; a null handle from the library is still
// handed back to it, as the library gave it.
HardwareInfo::~HardwareInfo() {
  if (library_ != nullptr) library_->destroy(handle_);
}

core::Result<Uuid> HardwareInfo::UuidFrom(const char* (*get)(VarnelHardwareInformation*), const char* name) {
  // Unlike the text getters, a missing UUID entry point is an error, for example "hardware library
  // lacks VarnelHardwareInformation_get_hw_uuid"; get_uuid is required, so GetUuid never takes
  // this path.
  if (get == nullptr) return core::Error::Plain(std::string("hardware library lacks ") + name);
  // A null text becomes empty and is handed to hexToUuid, which decides the error.
  return hexToUuid(Copy(get(handle_)));
}

core::Result<Uuid> HardwareInfo::GetUuid() {
  return UuidFrom(library_->get_uuid, "VarnelHardwareInformation_get_uuid");
}

core::Result<Uuid> HardwareInfo::GetHwUuid() {
  return UuidFrom(library_->get_hw_uuid, "VarnelHardwareInformation_get_hw_uuid");
}

core::Result<Uuid> HardwareInfo::GetRobotUuid() {
  return UuidFrom(library_->get_robot_sn, "VarnelHardwareInformation_get_robot_sn");
}

core::Result<Uuid> HardwareInfo::GetMachineId() {
  return UuidFrom(library_->get_machine_id, "VarnelHardwareInformation_get_machine_id");
}

std::string HardwareInfo::GetHardwareInfo(std::string_view key) {
  if (library_->get_hardware_info == nullptr) return {};
  // A string_view need not end in NUL, so the key is copied to give the library a terminated C
  // string.
  const std::string k(key);
  return Copy(library_->get_hardware_info(handle_, k.c_str()));
}

std::string HardwareInfo::GetCpuSerialNumber() {
  return library_->get_cpu_serial_number != nullptr ? Copy(library_->get_cpu_serial_number(handle_)) : "";
}

std::int32_t HardwareInfo::GetVersionCode() {
  // The 0 here stands both for a missing entry point and for a library that returns 0.
  return library_->get_robot_version_code != nullptr ? library_->get_robot_version_code(handle_) : 0;
}

std::string HardwareInfo::GetVersionStr() {
  return library_->get_robot_version != nullptr ? Copy(library_->get_robot_version(handle_)) : "";
}

std::int32_t HardwareInfo::GetBoardTypeCode() {
  return library_->get_board_type_code != nullptr ? library_->get_board_type_code(handle_) : 0;
}

std::string HardwareInfo::GetBoardTypeStr() {
  return library_->get_board_type != nullptr ? Copy(library_->get_board_type(handle_)) : "";
}

std::int32_t HardwareInfo::GetRobotStatusCode() {
  return library_->get_robot_status_code != nullptr ? library_->get_robot_status_code(handle_) : 0;
}

std::string HardwareInfo::GetRobotStatusStr() {
  return library_->get_robot_status != nullptr ? Copy(library_->get_robot_status(handle_)) : "";
}

bool HardwareInfo::WriteUuid(std::string_view uuid) {
  if (library_->write_uuid == nullptr) return false;
  const std::string text(uuid);
  return library_->write_uuid(handle_, text.c_str());
}

bool HardwareInfo::WriteSerial(std::string_view serial) {
  if (library_->write_serial == nullptr) return false;
  const std::string text(serial);
  return library_->write_serial(handle_, text.c_str());
}

bool HardwareInfo::WriteStatus(std::uint16_t status) {
  // && short-circuits, so a missing entry point yields false without any call.
  return library_->write_robot_status != nullptr && library_->write_robot_status(handle_, status);
}

}  // namespace hardware_info
