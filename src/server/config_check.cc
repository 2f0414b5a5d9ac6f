#include "server/config_check.h"

#include <string>

#include "channel/channel.h"
#include "log/log.h"
#include "settings/settings.h"
#include "tunnels/tunnel_loops.h"

namespace server {
namespace {

bool CheckCaFile() {
  const std::string path = settings::Value(settings::kCaFile);
  if (auto credentials = channel::TlsCredentialsFromCaFile(path); !credentials.ok()) {
    log::Errorf("config check: CA file %s not usable: %v", path, credentials.error());
    return false;
  }
  log::Infof("config check: CA file %s loaded", path);
  return true;
}

bool CheckHardwareIdentity() {
  const std::string library = settings::Value(settings::kHardwareLib);
  auto robot = tunnels::HardwareRobotUuid();
  if (!robot.ok()) {
    log::Errorf("config check: robot id not read from hardware library %s: %v", library, robot.error());
    return false;
  }
  log::Infof("config check: robot id %s read from hardware library %s", robot->String(), library);
  return true;
}

}  // namespace

bool CheckMachine() {
  // Both run, so that one check reports every fault.
  const bool ca = CheckCaFile();
  const bool hardware = CheckHardwareIdentity();
  return ca && hardware;
}

}  // namespace server
