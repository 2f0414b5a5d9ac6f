#include "mariadb/server.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "test_certs.h"

namespace mariadb_test {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kStartTimeout = 60s;
constexpr std::chrono::milliseconds kStopTimeout = 30s;

// The first of `names` found on PATH or in the sbin folders, which a normal user's PATH may lack.
std::optional<std::string> FindProgram(std::initializer_list<const char*> names) {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream ss(path);
    for (std::string d; std::getline(ss, d, ':');) {
      if (!d.empty()) dirs.push_back(d);
    }
  }
  for (const char* d : {"/usr/sbin", "/usr/local/sbin", "/sbin", "/usr/bin"}) dirs.emplace_back(d);
  for (const char* name : names) {
    for (const std::string& d : dirs) {
      const std::string candidate = d + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return std::nullopt;
}

// Starts `argv` with its output appended to `log`. The child dies with this process, so that a test
// binary that crashes leaves no server behind.
core::Result<pid_t> Spawn(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return core::Error::Plain(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || null < 0) _exit(127);
    dup2(null, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Waits for `pid` up to `timeout`; its exit status, or nullopt while it runs.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

std::string Tail(const std::string& path, std::size_t max_bytes = 3000) {
  std::string text = testsupport::ReadFile(path);
  if (text.size() > max_bytes) text = "..." + text.substr(text.size() - max_bytes);
  return text;
}

// mariadbd refuses to run as root unless told to; as anyone else it runs as that user.
std::vector<std::string> UserOption() {
  if (geteuid() != 0) return {};
  const passwd* pw = getpwuid(0);
  return {std::string("--user=") + (pw != nullptr ? pw->pw_name : "root")};
}

}  // namespace

core::Result<std::unique_ptr<Server>> Server::Start() {
  std::unique_ptr<Server> server(new Server());
  // Under /tmp rather than TMPDIR: the socket path must stay within the 107 bytes of a Unix address.
  char dir[] = "/tmp/armctl-mariadb-XXXXXX";
  if (mkdtemp(dir) == nullptr)
    return core::Error::Plain(std::string("mariadb: mkdtemp: ") + std::strerror(errno));
  server->dir_ = dir;
  server->socket_ = server->dir_ + "/mysqld.sock";
  if (core::Status s = server->Launch(); !s.ok()) return s.error();
  if (core::Status s = server->WaitUntilAnswering(); !s.ok()) return s.error();
  return server;
}

core::Status Server::Launch() {
  const auto install = FindProgram({"mariadb-install-db", "mysql_install_db"});
  const auto daemon = FindProgram({"mariadbd", "mysqld"});
  if (!install || !daemon) {
    return core::Error::Plain(
        "mariadb: mariadb-install-db or mariadbd not found (Debian package mariadb-server)");
  }
  const std::string data = dir_ + "/data";
  const std::string log = dir_ + "/server.log";
  const std::vector<std::string> user = UserOption();

  std::vector<std::string> init = {*install, "--no-defaults", "--datadir=" + data,
                                   "--auth-root-authentication-method=normal", "--skip-test-db",
                                   "--skip-name-resolve",
                                   // The bootstrap's temporary tables stay in the server's own folder: in the
                                   // shared /tmp, servers set up side by side can meet each other's.
                                   "--tmpdir=" + dir_};
  init.insert(init.end(), user.begin(), user.end());
  auto installer = Spawn(init, log);
  if (!installer.ok()) return installer.error();
  const std::optional<int> installed = WaitFor(*installer, kStartTimeout);
  if (installed != 0) {
    if (!installed) {
      kill(*installer, SIGKILL);
      WaitFor(*installer, 5s);
    }
    return core::Error::Plain("mariadb: mariadb-install-db failed in " + dir_ + ":\n" + LogTail());
  }

  std::vector<std::string> run = {
      *daemon,
      "--no-defaults",
      "--datadir=" + data,
      "--socket=" + socket_,
      "--skip-networking",
      "--pid-file=" + dir_ + "/mysqld.pid",
      "--log-error=" + log,
      "--tmpdir=" + dir_,
      "--skip-name-resolve",
      // Text in UTF-8, compared byte by byte; values that do not fit a column are refused, not cut.
      "--character-set-server=utf8mb4",
      "--collation-server=utf8mb4_bin",
      "--sql-mode=STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION",
      // A throwaway server: small buffers, no waiting for the disk.
      "--innodb-buffer-pool-size=32M",
      "--innodb-flush-log-at-trx-commit=0",
      "--innodb-doublewrite=0",
      "--performance-schema=OFF",
      "--loose-feedback=OFF",
  };
  run.insert(run.end(), user.begin(), user.end());
  auto pid = Spawn(run, log);
  if (!pid.ok()) return pid.error();
  pid_ = *pid;
  return {};
}

core::Status Server::WaitUntilAnswering() {
  const auto end = std::chrono::steady_clock::now() + kStartTimeout;
  std::string last_error;
  while (std::chrono::steady_clock::now() < end) {
    if (auto status = WaitFor(pid_, 0ms)) {
      pid_ = -1;
      return core::Error::Plain("mariadb: mariadbd ended with status " + std::to_string(*status) + ":\n" +
                                LogTail());
    }
    auto conn = Connection::Open(socket_, "");
    if (conn.ok()) return {};
    last_error = conn.error().message();
    std::this_thread::sleep_for(50ms);
  }
  return core::Error::Plain("mariadb: mariadbd did not answer within 60 s (" + last_error + "):\n" +
                            LogTail());
}

std::string Server::LogTail() const { return Tail(dir_ + "/server.log"); }

Server::~Server() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!WaitFor(pid_, kStopTimeout)) {
      kill(pid_, SIGKILL);
      WaitFor(pid_, 5s);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

core::Result<std::unique_ptr<Connection>> Server::NewDatabase() {
  const std::string name = "test_" + std::to_string(++databases_);
  auto admin = Connection::Open(socket_, "");
  if (!admin.ok()) return admin.error();
  if (core::Status s = (*admin)->Exec("CREATE DATABASE " + QuoteName(name)); !s.ok()) return s.error();
  return Connection::Open(socket_, name);
}

core::Result<Server*> SharedServer() {
  // Destroyed when the binary exits, which stops the server.
  static core::Result<std::unique_ptr<Server>> server = Server::Start();
  if (!server.ok()) return server.error();
  return server->get();
}

}  // namespace mariadb_test
