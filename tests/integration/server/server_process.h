#pragma once

// The server executable as a child process of a test, brought online against a cloud-side peer on
// loopback: an environment file naming the peer for both endpoints, the test CA, the stand-in
// hardware-identity library with a fixed robot UUID, and the test's loopback DDS settings when it
// has them. It never ends by itself; the fixture kills it.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace server_test {

inline constexpr char kUuidHex[] = "0123456789abcdef0123456789abcdef";
inline constexpr char kUuidText[] = "01234567-89ab-cdef-0123-456789abcdef";
inline constexpr char kSessionService[] = "session_manage.ArmControlSessionServerService";
inline constexpr char kStreamService[] = "arm_control.ArmControlStreamServer";

struct ServerOptions {
  std::string peer_target;  // "127.0.0.1:<port>"
  std::string ca_file;      // default: the test CA
  std::string config_file;  // run configuration; default: the example configuration
  std::map<std::string, std::string> env;  // on top of the fixture's
};

class ServerProcess {
 public:
  explicit ServerProcess(ServerOptions options);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // What the process has written so far (standard output and error).
  std::string Log() const;
  // The folder of this run, for files a test wants to put beside the server's.
  const std::filesystem::path& dir() const { return dir_; }
  // True while the process runs.
  bool Running();
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

}  // namespace server_test
