#pragma once

// A child process the test talks to through its standard input and output: the idlc-built peer.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class PeerProcess {
 public:
  // Starts `program` with `args`; it inherits the environment (the test's DDS configuration).
  PeerProcess(const std::string& program, const std::vector<std::string>& args);
  // Closes the peer's standard input, which ends it, and reaps it.
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Ends the peer at once, as a crash would, and reaps it.
  void Kill();
  // The next line, without its line end; none when the peer ends or `timeout` passes.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Lines until one for which `match` holds; that line, or none.
  std::optional<std::string> WaitFor(const std::function<bool(const std::string&)>& match,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The lines between "<what>-begin" and "<what>-end", joined by '\n'.
  std::optional<std::string> ReadBlock(const std::string& what);

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
};
