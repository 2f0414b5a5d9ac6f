#pragma once

// What a configuration check (the setting ARMCTL_CONFIG_CHECK) looks at besides the configuration
// files: what the server needs of the machine before its first tunnel.
namespace server {

// Loads the CA bundle and reads the robot id through the hardware-identity library, writing a record
// of each result. Returns whether both serve.
bool CheckMachine();

}  // namespace server
