#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "core/status.h"
#include "mariadb/connection.h"

namespace mariadb_test {

// A MariaDB server of the test process's own (Debian's mariadb-server): initialised with
// mariadb-install-db into a temporary folder, listening only on a Unix socket in that folder
// (networking off), run as the current user, and stopped by its pid. Tests open a database of their
// own on it (NewDatabase), so one server serves every case of a test binary.
class Server {
 public:
  // Initialises and starts a server and waits until it answers. The error names the step that failed
  // and carries the end of the server's log.
  static core::Result<std::unique_ptr<Server>> Start();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Stops the server by its pid (SIGTERM, SIGKILL if it has not ended within 30 s) and removes its
  // folder.
  ~Server();

  const std::string& socket_path() const { return socket_; }
  pid_t pid() const { return pid_; }

  // Creates a database of a name not used before on this server and connects to it.
  core::Result<std::unique_ptr<Connection>> NewDatabase();

 private:
  Server() = default;
  core::Status Launch();
  core::Status WaitUntilAnswering();
  std::string LogTail() const;

  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
  int databases_ = 0;
};

// The one server of this test binary: started at the first call and stopped when the binary exits
// (or killed with it, should the binary die first). When it cannot be started, every call returns the
// same error; tests fail on it rather than skip.
core::Result<Server*> SharedServer();

}  // namespace mariadb_test
