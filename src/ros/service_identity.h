#pragma once

// Which client or service a DDS endpoint belongs to, marked as ROS 2's Cyclone middleware marks it:
// both endpoints of a client (request writer, reply reader) carry "clientid=<id>;" in their user
// data, both of a service (request reader, reply writer) "serviceid=<id>;". A server reads the id
// from the writer of a request and looks for the reader of that client among the readers matched
// with its reply writer: that is how it knows the reply will reach the caller.
//
// The id is 16 bytes: the participant's GUID prefix (12 bytes), then a big-endian count of the
// clients and services its context has made, from 1. Its text is the bytes in lower-case hex
// without leading zeros, separated by dots, the first one right-aligned in two places:
//   01 10 c3 5a 00 00 00 00 00 00 00 07 00 00 00 02  ->  " 1.10.c3.5a.0.0.0.0.0.0.0.7.0.0.0.2"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ros/dds_endpoint.h"

namespace ros {

using ServiceIdentity = std::array<std::uint8_t, 16>;

inline constexpr std::string_view kClientIdKey = "clientid";
inline constexpr std::string_view kServiceIdKey = "serviceid";

ServiceIdentity MakeServiceIdentity(const Gid& participant, std::uint32_t count);
std::string IdentityText(const ServiceIdentity& id);
// "<key>=<value>;", the user data of an endpoint or participant that carries one entry.
std::string UserDataEntry(std::string_view key, std::string_view value);
// The value of `key` in user data of the form "k1=v1;k2=v2;" (the last ';' may be missing; an entry
// without '=' is skipped; the first of repeated keys counts). None when absent.
std::optional<std::string> UserDataValue(std::string_view user_data, std::string_view key);

}  // namespace ros
