#pragma once

// The server executable as a child process of a test or benchmark, brought online against a cloud-side
// peer on loopback: an environment file naming the peer for both endpoints, the test CA, the stand-in
// hardware-identity library with a fixed robot UUID. Its ROS graph always runs on the loopback-only
// DDS configuration, on the caller's domain (ROS_DOMAIN_ID, which CTest gives every DDS test).
//
//   testsupport::ServerSpec spec;
//   spec.peer_target = peer->target();
//   testsupport::ServerProcess server(spec);      // killed when it goes; it never ends by itself
//
// The server is also killed when the thread that started it ends (the test process dying, say), so
// start it on a thread that outlives the object.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace testsupport {

inline constexpr char kRobotUuidHex[] = "0123456789abcdef0123456789abcdef";
inline constexpr char kRobotUuidText[] = "01234567-89ab-cdef-0123-456789abcdef";
inline constexpr char kSessionService[] = "session_manage.ArmControlSessionServerService";
inline constexpr char kStreamService[] = "arm_control.ArmControlStreamServer";

struct ServerSpec {
  std::string peer_target;                 // tunnel endpoint and session-management service
  std::string ca_file;                     // trust roots; default: the test CA
  std::string config;                      // the run configuration (-c); default: the example one
  std::string binary;                      // default: the built arm_control_server
  std::string hardware_lib;                // default: the built hardware-identity stand-in
  std::string uuid_hex = kRobotUuidHex;    // the robot UUID the stand-in reports
  std::map<std::string, std::string> env;  // further variables on top of the above
};

class ServerProcess {
 public:
  explicit ServerProcess(ServerSpec spec);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }
  // A folder of this run, removed with it.
  const std::string& dir() const { return dir_; }
  // Standard output and error so far.
  std::string Log() const;
  // False once the process has ended (crashed, say); reaps it then.
  bool Running();
  // The exit status once Running has seen the process end by exiting; nullopt otherwise.
  std::optional<int> ExitStatus() const { return exit_status_; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> exit_status_;
};

}  // namespace testsupport
