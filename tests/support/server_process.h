#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace testsupport {

// What the server executable needs to come online against a cloud peer on loopback.
struct ServerSpec {
  std::string binary;                      // arm_control_server
  std::string config;                      // the run configuration (-c)
  std::string hardware_lib;                // the hardware-identity stand-in
  std::string uuid_hex;                    // the robot UUID the stand-in reports, 32 hexadecimal digits
  std::string peer_target;                 // tunnel endpoint and session-management service
  std::string ca_file;                     // trust roots
  std::map<std::string, std::string> env;  // further variables on top of the above
};

// The server as a child process in a clean environment, writing to a log file of its own; killed
// when this object goes (it never ends by itself).
class ServerProcess {
 public:
  explicit ServerProcess(const ServerSpec& spec);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }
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
