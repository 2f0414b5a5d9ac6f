// The server child of a test ends with its test, also when the test dies without cleaning up.

#include "server_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "test_certs.h"

namespace {

using namespace std::chrono_literals;

// Whether process `pid` has ended: gone, or a zombie left for its new parent to reap.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() || line[name_end + 2] == 'Z';
}

TEST(ServerProcess, TheServerEndsWhenItsTestDies) {
  (void)testsupport::Certs();  // made once here; the child below inherits them
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // A test that starts a server and dies on the spot, as a crashing test does: no destructor runs.
    close(report[0]);
    testsupport::ServerSpec spec;
    spec.peer_target = "127.0.0.1:1";
    auto* server = new testsupport::ServerProcess(spec);
    const std::string line = std::to_string(server->pid()) + " " + server->dir() + "\n";
    if (write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
    raise(SIGKILL);
  }
  close(report[1]);
  // One line; the server may hold the pipe's other end for a moment, so no end of file is awaited.
  std::string text;
  char c = 0;
  while (read(report[0], &c, 1) == 1 && c != '\n') text.push_back(c);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(test, &status, 0), test);
  ASSERT_TRUE(WIFSIGNALED(status));
  pid_t server = -1;
  std::string dir;
  std::istringstream(text) >> server >> dir;
  ASSERT_GT(server, 0) << text;

  bool ended = Ended(server);
  for (int i = 0; i < 200 && !ended; ++i) {
    std::this_thread::sleep_for(100ms);
    ended = Ended(server);
  }
  if (!ended) kill(server, SIGKILL);  // this test leaves nothing behind either
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  EXPECT_TRUE(ended) << "the server outlived its test";
}

}  // namespace
