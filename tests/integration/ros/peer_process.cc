/*
 * Runs a program as a child whose standard input and output are pipes held by this object, and
 * reads what it prints line by line. The constructor spawns the child; ReadLine fills the shared
 * buffer_ from the output pipe and hands out complete lines, while WaitFor and ReadBlock build on
 * ReadLine to skip to a wanted line or to gather a delimited run of lines. The destructor ends the
 * child by closing its input and then waits for it, and Kill is the immediate alternative. A
 * failed start leaves pid_ at -1, so started() is false.
 */
#include "peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

PeerProcess::PeerProcess(const std::string& program, const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  // Both pipes are close-on-exec; the dup2 actions below copy them onto descriptors 0 and 1, and
  // dup2 leaves those copies without the flag, so the child keeps only its standard input and
  // output. If a pipe cannot be made, the object stays unstarted with both descriptors at -1.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> argv_storage = {program};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copies of the child's ends so that reading out[0] sees end of file once
  // the child exits, and the child sees end of file once to_child_ is closed.
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
}

void PeerProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

PeerProcess::~PeerProcess() {
  if (to_child_ >= 0) close(to_child_);
  // The child gets up to 10 seconds, checked every 10 ms, to exit after its input closes before it
  // is killed; from_child_ stays open until the child is reaped, so its last writes still have a
  // reader.
  if (pid_ > 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid_, SIGKILL);  // our own child, stuck
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (from_child_ >= 0) close(from_child_);
}

std::optional<std::string> PeerProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Complete lines already in buffer_ are returned before the deadline is checked, so for a
    // buffer of "a\nb" this returns "a" and keeps "b"; a trailing partial line is never returned
    // when the child ends.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || from_child_ < 0) return std::nullopt;
    pollfd p{from_child_, POLLIN, 0};
    // poll waits only for the time left, and a timeout or an error both give none.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t n = read(from_child_, chunk, sizeof chunk);
    // A read of 0 means the child closed its output; whatever was read before stays in buffer_.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> PeerProcess::WaitFor(const std::function<bool(const std::string&)>& match,
                                                std::chrono::milliseconds timeout) {
  // One deadline covers every line read, and lines that don't match are discarded.
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    auto line = ReadLine(left);
    if (!line) return std::nullopt;
    if (match(*line)) return line;
  }
}

std::optional<std::string> PeerProcess::ReadBlock(const std::string& what) {
  // Lines before the begin marker are dropped; for "x-begin", "1", "2", "x-end" the result is
  // "1\n2". Each ReadLine here uses its default timeout, so there is no limit on the whole block.
  if (!WaitFor([&](const std::string& l) { return l == what + "-begin"; })) return std::nullopt;
  std::string block;
  for (;;) {
    auto line = ReadLine();
    if (!line) return std::nullopt;
    if (*line == what + "-end") return block;
    // The separator goes only between lines, so an empty block gives an empty string rather than
    // none.
    if (!block.empty()) block += '\n';
    block += *line;
  }
}
