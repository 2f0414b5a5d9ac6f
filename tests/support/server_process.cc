#include "server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "test_certs.h"

namespace testsupport {

ServerProcess::ServerProcess(ServerSpec spec) {
  if (spec.ca_file.empty()) spec.ca_file = Certs().ca_file;
  if (spec.config.empty()) spec.config = ARMCTL_EXAMPLE_CONFIG;
  if (spec.binary.empty()) spec.binary = ARMCTL_SERVER_BIN;
  if (spec.hardware_lib.empty()) spec.hardware_lib = ARMCTL_HARDWARE_STANDIN;
  std::string tmpl = (std::filesystem::temp_directory_path() / "armctl-server-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  const std::string envs = dir_ + "/envs.yaml";
  std::ofstream(envs) << "Tunnel:\n  Addr:\n    Url: " << spec.peer_target << "\n    IsSecure: true\n"
                      << "SessionServer:\n  Addr:\n    Url: " << spec.peer_target << "\n    IsSecure: true\n";

  std::map<std::string, std::string> vars = {
      {"ARMCTL_ENV_CONFIG", envs},
      {"ARMCTL_CA_FILE", spec.ca_file},
      {"ARMCTL_HARDWARE_LIB", spec.hardware_lib},
      {"ARMCTL_HARDWARE_UUID", spec.uuid_hex},
      {"PATH", "/usr/bin:/bin"},
  };
  // The bridge's DDS never runs on Cyclone's default discovery, which multicasts: a DDS test's
  // configuration and domain reach the server as they reach the test, and anything else gets the
  // loopback-only configuration.
  const char* uri = std::getenv("CYCLONEDDS_URI");
  vars["CYCLONEDDS_URI"] = uri != nullptr ? uri : "file://" ARMCTL_DDS_LOOPBACK_CONFIG;
  const char* domain = std::getenv("ROS_DOMAIN_ID");
  vars["ROS_DOMAIN_ID"] = domain != nullptr ? domain : "0";
  for (const auto& [k, v] : spec.env) vars[k] = v;

  // Everything the child needs is made before the fork: after it only exec-safe calls follow.
  std::vector<std::string> env;
  for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {spec.binary, "-c", spec.config};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log = dir_ + "/server.log";

  std::fflush(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The server ends with its test, also when the test dies without running this object's
    // destructor; the check catches a test that died before the signal was asked for.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

ServerProcess::~ServerProcess() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string ServerProcess::Log() const { return ReadFile(dir_ + "/server.log"); }

bool ServerProcess::Running() {
  if (reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
  }
  return !reaped_;
}

}  // namespace testsupport
