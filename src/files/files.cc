/*
 * Reads whole files with raw POSIX calls, retrying interrupted calls, and formats failures as the
 * operation, the path and the strerror text with its first letter lowered.
 */
#include "files/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace files {

std::string PathErrorText(const char* op, const std::string& path, int errno_value) {
  std::string reason = std::strerror(errno_value);
  // Only the first character is lowered, so "No such file or directory" becomes "no such file or
  // directory".
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return std::string(op) + " " + path + ": " + reason;
}

core::Result<std::string> ReadFile(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return core::Error::Plain(PathErrorText("open", path, errno));

  std::string content;
  char buffer[8192];
  for (;;) {
    // Reads 8192-byte chunks until read returns 0 at end of file; an EINTR failure simply repeats
    // the read.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // errno is saved first because close may overwrite it.
      const int saved = errno;
      ::close(fd);
      return core::Error::Plain(PathErrorText("read", path, saved));
    }
  }
  ::close(fd);
  return content;
}

}  // namespace files
