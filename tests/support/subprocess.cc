/*
 * Runs work in a forked child whose standard output and error go to two anonymous in-memory files,
 * waits for the child, then reads both files back into a ChildResult. RunInChild forks to run any
 * callable. Run first builds argv and an environment in the parent: the test's variables minus
 * ARMCTL_* ones and minus names that spec.env overrides, then spec.env itself. The child then
 * changes directory and calls execve. Exit status 126 means chdir failed and 127 means execve
 * failed.
 */
#include "subprocess.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// Reads with pread from offset 0 upward, so the file offset left at the end by the child's writes
// does not matter. The loop stops at end of file (0) or on error (-1).
std::string ReadAll(int fd) {
  std::string data;
  char buf[4096];
  off_t offset = 0;
  for (ssize_t n; (n = pread(fd, buf, sizeof buf, offset)) > 0; offset += n) {
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

// Forks; the child gets the captured standard streams and runs `in_child`,
// which must not return if it replaces the process image.
ChildResult Capture(const std::function<void()>& in_child) {
  // Files rather than pipes: nothing has to drain them while the child runs.
  const int out = memfd_create("child-stdout", MFD_CLOEXEC);
  const int err = memfd_create("child-stderr", MFD_CLOEXEC);
  if (out < 0 || err < 0) throw std::runtime_error("memfd_create failed");
  // Flushing before fork keeps output buffered in the parent from being copied into the child and
  // written a second time to the captured files.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The duplicates on descriptors 1 and 2 do not carry MFD_CLOEXEC, so they survive execve. The
    // original memfd descriptors are closed by exec.
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    in_child();
    // _exit skips atexit handlers and static destructors copied from the parent, and it does not
    // flush stdio, hence the explicit flush before it.
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  // Retries only when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ChildResult result;
  // A child ended by a signal keeps exit_status at -1 and gets signal set instead.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadAll(out);
  result.err = ReadAll(err);
  close(out);
  close(err);
  return result;
}

}  // namespace

ChildResult RunInChild(const std::function<void()>& body) { return Capture(body); }

RunResult Run(const RunSpec& spec) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    // 7 is the length of "ARMCTL_".
    if (std::strncmp(*e, "ARMCTL_", 7) == 0) continue;
    const std::string entry(*e);
    // The name is the text before the first '='. For example, PATH=/usr/bin is dropped when
    // spec.env has PATH, so only the override is passed.
    if (spec.env.contains(entry.substr(0, entry.find('=')))) continue;
    env_strings.push_back(entry);
  }
  for (const auto& [name, value] : spec.env) env_strings.push_back(name + "=" + value);

  // argv and envp point into spec and env_strings. Those outlive the child's use because Capture
  // waits for the child before returning.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  return Capture([&] {
    if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) _exit(126);
    execve(spec.program.c_str(), argv.data(), envp.data());
    _exit(127);
  });
}
