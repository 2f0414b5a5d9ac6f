#pragma once

// ROS names: validation of node names, namespaces and topic or service names as ROS 2 validates
// them, expansion of a name relative to its node, and the DDS names ROS 2 gives topics and services.

#include <string>
#include <string_view>

#include "core/status.h"

namespace ros::names {

// A ROS name, once prefixed and suffixed for DDS, must still fit DDS's 256-character topic names:
// the longest decoration is "rr" + name + "Request"... "rq"/"rr" and "Request"/"Reply".
inline constexpr std::size_t kMaxFullNameLength = 255 - 2 - 7;
inline constexpr std::size_t kMaxNodeNameLength = 255;

// Letters, digits and '_', not starting with a digit, 1 to 255 characters.
core::Status ValidateNodeName(std::string_view name);
// An absolute namespace: "/" or "/a/b" (tokens as node names, no empty token, no trailing '/').
core::Status ValidateNamespace(std::string_view ns);
// "" becomes "/", a relative "a/b" becomes "/a/b"; the result is validated.
core::Result<std::string> NormalizeNamespace(std::string_view ns);

// The fully qualified form of a topic or service name used by a node: "~" stands for the node's
// own name in its namespace, "{node}" and "{ns}" (or "{namespace}") are substituted, and a relative
// name is put into the node's namespace. Invalid names (empty, "//", a trailing '/', a token that
// starts with a digit, other characters than letters, digits, '_' and '/') are refused.
core::Result<std::string> Expand(std::string_view name, std::string_view node_name,
                                 std::string_view node_namespace);

// DDS names of a fully qualified ROS name.
std::string TopicName(std::string_view fq);    // "rt/a/b"
std::string RequestName(std::string_view fq);  // "rq/a/bRequest"
std::string ReplyName(std::string_view fq);    // "rr/a/bReply"

}  // namespace ros::names
