/*
 * Runs a function in a forked child whose standard output and error go into anonymous in-memory
 * files, waits for the child to end, and returns its exit status or terminating signal together
 * with everything it wrote.
 */
#include "child_process.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace {

// pread reads from an explicit offset starting at 0, because the child's writes left the shared
// file position at the end.
std::string ReadAll(int fd) {
  std::string data;
  char buf[4096];
  off_t offset = 0;
  for (ssize_t n; (n = pread(fd, buf, sizeof buf, offset)) > 0; offset += n) {
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

}  // namespace

ChildResult RunInChild(const std::function<void()>& body) {
  // Files rather than pipes: nothing has to drain them while the child runs.
  const int out = memfd_create("child-stdout", MFD_CLOEXEC);
  const int err = memfd_create("child-stderr", MFD_CLOEXEC);
  if (out < 0 || err < 0) throw std::runtime_error("memfd_create failed");
  // Flushing before fork keeps text buffered in this process from being written a second time by
  // the child.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    body();
    // _exit skips atexit handlers and static destructors, so this flush is what moves the child's
    // buffered output into the files.
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  // The wait is retried only when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ChildResult result;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadAll(out);
  result.err = ReadAll(err);
  close(out);
  close(err);
  return result;
}
