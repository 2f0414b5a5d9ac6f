#pragma once

#include <string>

#include "conf/config.h"

// What a configuration check (the setting ARMCTL_CONFIG_CHECK) looks at once the configuration is
// loaded: what the server needs of its files, its environment and the machine to come online and
// serve a stream.
namespace server {

// The variables of the process environment that the ROS 2 set-up reads.
struct DdsEnvironment {
  const char* ros_domain_id = nullptr;   // ROS_DOMAIN_ID, nullptr when unset
  const char* cyclonedds_uri = nullptr;  // CYCLONEDDS_URI, nullptr when unset

  static DdsEnvironment FromProcess();
};

// Checks the loaded configuration (`envs_path` is the environment file it came from) and the DDS
// environment, writing an error record for each fault that keeps the server from working:
//   - an interval a teleoperation stream runs on that is not positive (every stream is refused);
//   - an empty Tunnel.Addr.Url (the tunnels have nothing to dial) or SessionServer.Addr.Url (every
//     stream ends right after it opens);
//   - a ROS_DOMAIN_ID above 232 (the ROS 2 set-up ends the start-up);
//   - a CYCLONEDDS_URI naming a configuration file that does not exist (the same).
// A malformed ROS_DOMAIN_ID, which the server takes as domain 0, gets a warning. Returns whether
// nothing failed.
bool CheckConfiguration(const conf::Config& config, const std::string& envs_path, const DdsEnvironment& dds);

// Loads the CA bundle and reads the robot id through the hardware-identity library, writing a record
// of each result. Returns whether both serve.
bool CheckMachine();

}  // namespace server
