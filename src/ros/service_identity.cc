/*
 * Builds a client or service identity from a participant GUID and a count, renders it as dotted
 * hex text, and writes and reads the semicolon-separated key=value entries carried in endpoint
 * user data.
 */
#include "ros/service_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ros {

ServiceIdentity MakeServiceIdentity(const Gid& participant, std::uint32_t count) {
  ServiceIdentity id{};
  std::memcpy(id.data(), participant.data(), 12);
  // Big-endian count: i runs 0 to 3 with shifts 24, 16, 8 and 0, so count 2 gives bytes 00 00 00
  // 02 in places 12 to 15.
  for (int i = 0; i < 4; ++i) id[12 + i] = static_cast<std::uint8_t>(count >> (24 - 8 * i));
  return id;
}

std::string IdentityText(const ServiceIdentity& id) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < id.size(); ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%2x" : ".%x", id[i]);
    out += buf;
  }
  return out;
}

std::string UserDataEntry(std::string_view key, std::string_view value) {
  std::string out;
  out.reserve(key.size() + value.size() + 2);
  out.append(key).append("=").append(value).append(";");
  return out;
}

std::optional<std::string> UserDataValue(std::string_view user_data, std::string_view key) {
  while (!user_data.empty()) {
    const std::size_t end = std::min(user_data.find(';'), user_data.size());
    const std::string_view entry = user_data.substr(0, end);
    // For a last entry without ';', end equals the size and the whole rest is dropped, which ends
    // the loop.
    user_data.remove_prefix(std::min(end + 1, user_data.size()));
    const std::size_t eq = entry.find('=');
    if (eq != std::string_view::npos && entry.substr(0, eq) == key) return std::string(entry.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace ros
