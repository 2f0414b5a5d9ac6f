/*
 * Starts the server binary as a forked child of one test and tracks it until the object is
 * destroyed. The constructor makes a per-run folder and writes an environment file that sends both
 * the tunnel and the session endpoint to the peer. It then assembles the child's complete
 * environment and execs the binary with its output going to a log in that folder. Running reaps a
 * child that has exited, Log reads the log back, and the destructor kills and reaps a live child
 * before deleting the folder.
 */
#include "server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "dds_env.h"
#include "subprocess.h"
#include "test_certs.h"

namespace server_test {

namespace {
// Keeps the folders of one test process apart, e.g. pid 4321 gives armctl-server-4321-0, then
// armctl-server-4321-1.
std::atomic<int> runs{0};
}

ServerProcess::ServerProcess(ServerOptions options) {
  dir_ = std::filesystem::temp_directory_path() /
         ("armctl-server-" + std::to_string(getpid()) + "-" + std::to_string(runs.fetch_add(1)));
  std::filesystem::create_directories(dir_);
  const std::string envs = (dir_ / "envs.yaml").string();
  std::ofstream(envs) << "Tunnel:\n  Addr:\n    Url: " << options.peer_target << "\n    IsSecure: true\n"
                      << "SessionServer:\n  Addr:\n    Url: " << options.peer_target
                      << "\n    IsSecure: true\n";
  const std::string log = (dir_ / "server.log").string();
  std::map<std::string, std::string> vars = {
      {"ARMCTL_ENV_CONFIG", envs},
      {"ARMCTL_CA_FILE", options.ca_file.empty() ? testsupport::Certs().ca_file : options.ca_file},
      {"ARMCTL_HARDWARE_LIB", ARMCTL_HARDWARE_STANDIN},
      {"ARMCTL_HARDWARE_UUID", kUuidHex},
      {"PATH", "/usr/bin:/bin"}};
  // The server's ROS graph stays on the test's loopback domain; without one the test fails here
  // rather than let Cyclone discover on every interface.
  vars["ROS_DOMAIN_ID"] = std::to_string(dds_env::RequireLoopbackDomain());
  if (const char* uri = std::getenv("CYCLONEDDS_URI")) vars["CYCLONEDDS_URI"] = uri;
  // Applied last, so a test's own entry replaces a fixture variable of the same name.
  for (auto& [k, v] : options.env) vars[k] = v;
  const std::string config = options.config_file.empty() ? ARMCTL_EXAMPLE_CONFIG : options.config_file;

  std::vector<std::string> env;
  for (auto& [k, v] : vars) env.push_back(k + "=" + v);
  pid_ = fork();
  if (pid_ == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(ARMCTL_SERVER_BIN), const_cast<char*>("-c"),
                    const_cast<char*>(config.c_str()), nullptr};
    execve(ARMCTL_SERVER_BIN, argv, envp.data());
    // Reached only when execve fails; _exit skips the cleanup the child inherited from its parent.
    _exit(127);
  }
}

bool ServerProcess::Running() {
  if (pid_ <= 0) return false;
  // Once the child is reaped, pid_ goes to -1, so neither later calls nor the destructor signal a
  // pid that may have been reused.
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

std::string ServerProcess::Log() const { return testsupport::ReadFile((dir_ / "server.log").string()); }

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove_all(dir_);
}

}  // namespace server_test
