#pragma once

#include <string>
#include <string_view>

#include "conf/config.h"
#include "log/level.h"

// The process frame of the arm-control server.
//
//   int main(int argc, char** argv) { return server::Main(argc, argv); }
//
// Main = Initialise (schemas, command line, configuration, settings) + Run (the server itself).
// Between the two the setting ARMCTL_CONFIG_CHECK, when on, checks the configuration and the DDS
// environment (CheckConfiguration), loads the CA bundle, reads the robot id and ends the process:
// status 0 when all serve, a fatal record (status 1) otherwise. It is a
// configuration check for deployments, and the stopping point of tests that run the executable.
namespace server {

inline constexpr std::string_view kDefaultConfigPath = "./conf/config.yaml";

// Enters every ROS interface binding the process carries (the robot's whole interface package and
// the public packages it and the bridge use) in the message, service and action type registries.
// Runs on the initialising thread, before other threads use the bindings; later calls change nothing.
void RegisterRosBindings();

// Process initialisation, in this order: registers every schema file (a missing one is a fatal
// record) and every ROS binding (RegisterRosBindings), parses the command line (option -c, the
// run-configuration path; usage and exit status 2 on an error, usage and status 0 on -h/-help)
// and loads the configuration (conf::SetConfig, which ends the process on any error); a malformed
// or out-of-range ARMCTL_* setting then ends it with a fatal record. Returns the run-configuration
// path used.
std::string Initialise(int argc, char** argv);

// A warning for each interval of the run file that is not positive: with one, every teleoperation
// stream is refused.
void WarnOfNonPositiveIntervals(const conf::ServerConfig& server);

// The entry function, run once the configuration is loaded. When the server is complete it never
// returns: the process is stopped from outside.
void Run();

// Initialise, then Run unless ARMCTL_CONFIG_CHECK is on. Returns main()'s status.
int Main(int argc, char** argv);

// Debug when the run mode is "debug" in any letter case, otherwise info.
logging::Level LevelForRunMode(std::string_view run_mode);

}  // namespace server
