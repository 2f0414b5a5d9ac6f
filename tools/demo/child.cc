/*
 * Runs a program as a child process with exactly the given environment, sending its stdout and
 * stderr either to a truncated file or to a pipe that a reader thread splits into lines. Lines
 * collect under mu_ until TakeLines drains them, and WaitForLine searches them without removing
 * any. Stop, which the destructor also runs, closes the child's stdin, sends SIGTERM, waits out
 * the grace period, then sends SIGKILL and reaps the child, caching the exit description in
 * ended_.
 */
#include "child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace demo {

core::Result<std::unique_ptr<Child>> Child::Spawn(const ChildSpec& spec) {
  int out[2] = {-1, -1};
  int in[2] = {-1, -1};
  int file = -1;
  if (spec.output_file.empty()) {
    // Every end is close-on-exec; the child keeps only the copies dup2 puts on fds 0 to 2, which
    // lose that flag.
    if (pipe2(out, O_CLOEXEC) != 0) return core::Error::Plain(std::string("pipe: ") + std::strerror(errno));
  } else {
    file = open(spec.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return core::Error::Plain("cannot write " + spec.output_file + ": " + std::strerror(errno));
  }
  if (spec.stdin_pipe && pipe2(in, O_CLOEXEC) != 0) {
    return core::Error::Plain(std::string("pipe: ") + std::strerror(errno));
  }

  // argv and envp are built before fork, so the child only calls dup2, open and execve before
  // exec.
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : spec.env) env_strings.push_back(name + "=" + value);
  std::vector<char*> argv{const_cast<char*>(spec.program.c_str())};
  for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return core::Error::Plain(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // The child dies with its parent; comparing getppid with the pid taken before fork catches a
    // parent that died before prctl took effect.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int target = file >= 0 ? file : out[1];
    dup2(target, STDOUT_FILENO);
    dup2(target, STDERR_FILENO);
    if (spec.stdin_pipe) {
      dup2(in[0], STDIN_FILENO);
    } else {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
    }
    execve(spec.program.c_str(), argv.data(), envp.data());
    // Exit status 127 reports that execve failed.
    _exit(127);
  }
  std::unique_ptr<Child> child(new Child());
  child->pid_ = pid;
  if (file >= 0) close(file);
  if (spec.stdin_pipe) {
    close(in[0]);
    child->stdin_fd_ = in[1];
  }
  if (spec.output_file.empty()) {
    // The parent's write end must be closed, or read never returns 0 and the reader thread never
    // ends.
    close(out[1]);
    const int fd = out[0];
    child->reader_ = core::Thread([c = child.get(), fd] { c->ReadLines(fd); });
  }
  return child;
}

void Child::ReadLines(int fd) {
  std::string partial;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file; any other read error also ends reading.
    if (n <= 0) break;
    partial.append(buf, static_cast<std::size_t>(n));
    std::lock_guard lock(mu_);
    // For example, partial "a\nb" yields the line "a" and keeps "b" for the next read.
    for (std::size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
      lines_.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
    }
    cv_.notify_all();
  }
  close(fd);
  std::lock_guard lock(mu_);
  // Text after the last newline becomes a final line.
  if (!partial.empty()) lines_.push_back(partial);
  cv_.notify_all();
}

std::string Child::Describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::optional<std::string> Child::Ended() {
  if (ended_) return ended_;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs; once reaped, the pid cannot be waited on
  // again, so the description is cached.
  if (waitpid(pid_, &status, WNOHANG) == pid_) ended_ = Describe(status);
  return ended_;
}

std::string Child::Stop(std::chrono::milliseconds grace) {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (!Ended()) {
    kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    while (!Ended() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!Ended()) {
      kill(pid_, SIGKILL);
      int status = 0;
      // A blocking wait retried on EINTR reaps the killed child.
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      ended_ = Describe(status);
    }
  }
  reader_.Stop();  // the pipe has ended with the child
  return *ended_;
}

Child::~Child() { Stop(std::chrono::milliseconds(2000)); }

std::vector<std::string> Child::TakeLines() {
  std::lock_guard lock(mu_);
  std::vector<std::string> lines(lines_.begin(), lines_.end());
  lines_.clear();
  return lines;
}

bool Child::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

}  // namespace demo
