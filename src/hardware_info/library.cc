/*
 * Opens the hardware library with dlopen and resolves its entry points into a Library table,
 * caching one table per path for the rest of the process. The three required symbols are checked
 * together, and the handle is closed if any is missing. The rest are resolved without checks and
 * stay null when absent. Only successful loads enter the cache, so a path that failed is tried
 * afresh at the next call.
 */
#include "hardware_info/library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace hardware_info::internal {
namespace {

template <typename F>
void Resolve(void* dl, const char* name, F& out) {
  // dlsym returns null for an absent symbol, which is how optional entry points end up null; the
  // cast turns its object pointer into the field's function-pointer type.
  out = reinterpret_cast<F>(dlsym(dl, name));
}

}  // namespace

core::Result<std::shared_ptr<const Library>> LoadLibrary(const std::string& path) {
  static std::mutex mutex;
  // The map is allocated and never deleted, so the cached tables stay valid even during static
  // destruction at exit.
  static auto* loaded = new std::map<std::string, std::shared_ptr<const Library>>();
  // The lock is held across dlopen, so two callers for the same path cannot load it twice.
  std::lock_guard lock(mutex);
  if (auto it = loaded->find(path); it != loaded->end()) return it->second;

  // RTLD_NOW resolves the library's own symbols at load, so a missing dependency fails here and
  // not at a later call; RTLD_LOCAL keeps its symbols from resolving other libraries' references.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    const char* reason = dlerror();
    // dlerror's text is preferred; the path is used if it returns null.
    return core::Error::Plain(std::string("unable to load hardware library: ") +
                              (reason != nullptr ? reason : path.c_str()));
  }
  auto lib = std::make_shared<Library>();
  lib->path = path;
  Resolve(dl, "VarnelHardwareInformation_create", lib->create);
  Resolve(dl, "VarnelHardwareInformation_get_uuid", lib->get_uuid);
  Resolve(dl, "VarnelHardwareInformation_destroy", lib->destroy);
  for (const auto& [name, fn] : {std::pair{"VarnelHardwareInformation_create", lib->create != nullptr},
                                 std::pair{"VarnelHardwareInformation_get_uuid", lib->get_uuid != nullptr},
                                 std::pair{"VarnelHardwareInformation_destroy", lib->destroy != nullptr}}) {
    if (!fn) {
      dlclose(dl);
      return core::Error::Plain("hardware library " + path + " lacks " + name);
    }
  }
  Resolve(dl, "VarnelHardwareInformation_get_hardware_info", lib->get_hardware_info);
  Resolve(dl, "VarnelHardwareInformation_get_hw_uuid", lib->get_hw_uuid);
  Resolve(dl, "VarnelHardwareInformation_get_robot_sn", lib->get_robot_sn);
  Resolve(dl, "VarnelHardwareInformation_get_cpu_serial_number", lib->get_cpu_serial_number);
  Resolve(dl, "VarnelHardwareInformation_get_machine_id", lib->get_machine_id);
  Resolve(dl, "VarnelHardwareInformation_get_robot_version_code", lib->get_robot_version_code);
  Resolve(dl, "VarnelHardwareInformation_get_robot_version", lib->get_robot_version);
  Resolve(dl, "VarnelHardwareInformation_get_board_type_code", lib->get_board_type_code);
  Resolve(dl, "VarnelHardwareInformation_get_board_type", lib->get_board_type);
  Resolve(dl, "VarnelHardwareInformation_get_robot_status_code", lib->get_robot_status_code);
  Resolve(dl, "VarnelHardwareInformation_get_robot_status", lib->get_robot_status);
  Resolve(dl, "VarnelHardwareInformation_writeUuid", lib->write_uuid);
  Resolve(dl, "VarnelHardwareInformation_writeSerial", lib->write_serial);
  Resolve(dl, "VarnelHardwareInformation_writeRobotStatus", lib->write_robot_status);

  std::shared_ptr<const Library> result = std::move(lib);
  // The dlopen handle is never closed on success, which keeps the resolved function pointers valid
  // for as long as the cache holds them.
  loaded->emplace(path, result);
  return result;
}

}  // namespace hardware_info::internal
