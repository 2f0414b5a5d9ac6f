#include "server/config_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "channel/channel.h"
#include "conf/intervals.h"
#include "log/format.h"
#include "log/log.h"
#include "ros/context.h"
#include "settings/settings.h"
#include "tunnels/tunnel_loops.h"

namespace server {
namespace {

bool CheckIntervals(const conf::ServerConfig& server) {
  const std::vector<conf::NonPositiveInterval> bad = conf::NonPositiveIntervals(server);
  for (const conf::NonPositiveInterval& interval : bad) {
    log::Errorf("config check: %s: every teleoperation stream would be refused", interval.Text());
  }
  return bad.empty();
}

// An endpoint left empty in the environment file: `key` names it, `without` says what then fails.
bool CheckEndpoint(const std::string& url, const char* key, const std::string& envs_path, const char* without) {
  if (!url.empty()) return true;
  log::Errorf("config check: %s is empty in the environment file %s: %s", key, envs_path, without);
  return false;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool CheckDomainId(const char* value) {
  if (value == nullptr || *value == '\0') return true;
  if (!AllDigits(value)) {
    // The server takes it as domain 0 without a word: likely not the domain the arm's nodes are on.
    log::Warnf("config check: ROS_DOMAIN_ID=%s is not a domain id: the server runs on domain 0",
               logging::Quoted(value));
    return true;
  }
  if (ros::DomainIdFromText(value) <= ros::kMaxDomainId) return true;
  log::Errorf(
      "config check: ROS_DOMAIN_ID=%s is above %d, the highest domain DDS can map to ports: the "
      "ROS 2 set-up would fail",
      logging::Quoted(value), ros::kMaxDomainId);
  return false;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool Missing(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Cyclone reads a comma-separated list of configuration files ("file://" optional) and inline XML.
// Only what surely fails is reported: an absolute path that does not exist. Inline XML may hold
// commas, a relative path depends on the working directory of the real start, and other Cyclone
// versions expand ${...}: those are left alone.
bool CheckCycloneUri(const char* value) {
  if (value == nullptr) return true;
  const std::string_view uri(value);
  if (uri.find('<') != std::string_view::npos) return true;
  bool ok = true;
  std::size_t start = 0;
  while (start <= uri.size()) {
    std::size_t end = uri.find(',', start);
    if (end == std::string_view::npos) end = uri.size();
    std::string_view item = Trimmed(uri.substr(start, end - start));
    start = end + 1;
    if (item.starts_with("file://")) item.remove_prefix(7);
    if (item.empty() || item.front() != '/' || item.find('$') != std::string_view::npos) continue;
    const std::string path(item);
    if (Missing(path)) {
      log::Errorf(
          "config check: CYCLONEDDS_URI=%s names the DDS configuration file %s, which does not exist: "
          "the ROS 2 set-up would fail",
          logging::Quoted(uri), path);
      ok = false;
    }
  }
  return ok;
}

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

DdsEnvironment DdsEnvironment::FromProcess() {
  return DdsEnvironment{std::getenv("ROS_DOMAIN_ID"), std::getenv("CYCLONEDDS_URI")};
}

bool CheckConfiguration(const conf::Config& config, const std::string& envs_path, const DdsEnvironment& dds) {
  // Every check runs, so that one run reports every fault.
  bool ok = CheckIntervals(config.RunConfig.Server);
  ok = CheckEndpoint(config.EnvsConfig.Tunnel.Addr.Url, "Tunnel.Addr.Url", envs_path,
                     "the tunnels have no endpoint to dial") &&
       ok;
  // The session heart beats need it: without it every teleoperation stream ends right after it opens.
  ok = CheckEndpoint(config.EnvsConfig.SessionServer.Addr.Url, "SessionServer.Addr.Url", envs_path,
                     "every teleoperation stream would end right after it opens") &&
       ok;
  ok = CheckDomainId(dds.ros_domain_id) && ok;
  ok = CheckCycloneUri(dds.cyclonedds_uri) && ok;
  return ok;
}

bool CheckMachine() {
  // Both run, so that one check reports every fault.
  const bool ca = CheckCaFile();
  const bool hardware = CheckHardwareIdentity();
  return ca && hardware;
}

}  // namespace server
