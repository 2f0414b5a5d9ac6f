#pragma once

// The demo's child processes (the simulated arm and the server). Each dies with the demo
// (PR_SET_DEATHSIG), so a demo that is killed leaves no server dialling on.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/thread.h"

namespace demo {

struct ChildSpec {
  std::string program;
  std::vector<std::string> args;            // after argv[0]
  std::map<std::string, std::string> env;   // the whole environment of the child
  std::string output_file;                  // standard output and error go here; empty: to lines()
  bool stdin_pipe = false;                  // standard input a pipe held by the demo
};

class Child {
 public:
  static core::Result<std::unique_ptr<Child>> Spawn(const ChildSpec& spec);
  // Ends the child (SIGTERM, then SIGKILL after a grace period) if it still runs.
  ~Child();

  pid_t pid() const { return pid_; }
  // The exit status once it has ended by itself ("exit 1", "signal 9"); nullopt while it runs.
  std::optional<std::string> Ended();
  // Closes the child's standard input, then ends it as the destructor does; returns how it ended.
  std::string Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

  // Output lines (when output_file was empty): the ones not taken yet.
  std::vector<std::string> TakeLines();
  // Waits until a line not taken yet contains `text`; false on timeout.
  bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout);

 private:
  Child() = default;
  void ReadLines(int fd);
  static std::string Describe(int status);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::optional<std::string> ended_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  core::Thread reader_;
};

}  // namespace demo
