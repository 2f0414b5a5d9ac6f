#pragma once

// Service samples as ROS 2's Cyclone middleware sends them: the body of a request or reply is
// preceded by a 16-byte header, the client's identity (uint64) and the call's sequence number
// (int64). The server copies the header of a request into its reply; a client keeps the replies
// whose header carries its identity and a sequence number it is waiting for.

#include <cstdint>
#include <span>
#include <vector>

#include "core/status.h"
#include "ros/message_type.h"

namespace ros {

struct ServiceHeader {
  std::uint64_t client = 0;
  std::int64_t sequence = 0;
};

core::Status EncodeServiceSample(const ServiceHeader& header, const MessageType& type, const void* body,
                                 std::vector<std::uint8_t>& out);
core::Result<ServiceHeader> DecodeServiceHeader(std::span<const std::uint8_t> sample);
// Decodes the body after the header.
core::Status DecodeServiceBody(std::span<const std::uint8_t> sample, const MessageType& type, void* body);

}  // namespace ros
