/*
 * Writes records to the systemd journal. Available checks whether the socket accepts a connection.
 * stringifyOp and stringifyKey turn record field names into journal field names, and
 * stringifyEntries builds the "NAME=value" texts. Send puts PRIORITY and MESSAGE ahead of those
 * entries and passes them all to sd_journal_sendv as one iovec array.
 */
#include "log/journal.h"

// Without this, sd_journal_sendv would add this file's own location to every record.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstring>

namespace journal {

bool Available(const std::string& socket_path) {
  sockaddr_un address{};
  // The path and its terminating NUL must fit in sun_path. The address is zero-initialized, so the
  // copy stays terminated.
  if (socket_path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connecting a datagram socket sends nothing; it fails when no socket exists at the path or
  // nothing listens on it.
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

char32_t stringifyOp(char32_t c) {
  if ((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_') return c;
  if (c >= U'a' && c <= U'z') return c - U'a' + U'A';
  return U'_';
}

namespace {

// Length of the UTF-8 sequence that starts at `s`, or 1 for a byte that starts none, as an invalid
// byte is one character of its own.
std::size_t SequenceLength(std::string_view s) {
  // Lead bytes C2-DF, E0-EF and F0-F4 start sequences of 2, 3 and 4 bytes. Any other byte, or a
  // sequence that is cut short or has a bad continuation byte, counts as one byte, and the scan
  // resumes at the next byte.
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t n = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
  }
  if (n > s.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace

std::string stringifyKey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  while (!name.empty()) {
    const auto c = static_cast<unsigned char>(name[0]);
    const std::size_t n = c < 0x80 ? 1 : SequenceLength(name);
    // "_temp°C" becomes "_TEMP_C" here, with the two-byte '°' giving a single '_', and then
    // "TEMP_C".
    key += static_cast<char>(c < 0x80 ? stringifyOp(c) : U'_');
    name.remove_prefix(n);
  }
  // Only one underscore is removed, so "__x" becomes "_X".
  if (!key.empty() && key[0] == '_') key.erase(0, 1);
  return key;
}

std::vector<std::string> stringifyEntries(std::span<const Field> fields) {
  std::vector<std::string> entries;
  entries.reserve(fields.size());
  for (const auto& [name, value] : fields) {
    std::string entry = stringifyKey(name);
    entry += '=';
    entry += value;
    entries.push_back(std::move(entry));
  }
  return entries;
}

int Send(int priority, std::string_view message, std::span<const Field> fields) {
  std::vector<std::string> entries;
  entries.reserve(fields.size() + 2);
  entries.push_back("PRIORITY=" + std::to_string(priority));
  entries.push_back("MESSAGE=" + std::string(message));
  for (std::string& entry : stringifyEntries(fields)) entries.push_back(std::move(entry));

  std::vector<iovec> iov;
  iov.reserve(entries.size());
  // Each iovec points into a string in entries, which stays alive until sendv returns. The journal
  // protocol needs no NUL terminators.
  for (std::string& entry : entries) iov.push_back({entry.data(), entry.size()});
  return sd_journal_sendv(iov.data(), static_cast<int>(iov.size()));
}

}  // namespace journal
