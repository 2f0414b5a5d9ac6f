#pragma once

// A ROS context: one DDS participant on a domain, initialised with ROS arguments. Nodes live in a
// context; the context announces them on "ros_discovery_info". Contexts are independent: a process
// may hold several, on the same domain or on different ones.
//
//   auto ctx = ros::Context::Create({.domain_id = 7, .arguments = {"--ros-args", "--log-level", "INFO"}});
//   auto node = ros::Node::Create(*ctx, "arm_server");

#include <dds/dds.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/status.h"
#include "ros/arguments.h"
#include "ros/dds_endpoint.h"
#include "ros/service_identity.h"

namespace ros {

namespace detail {
class Graph;
}

// Cyclone's default port mapping leaves no room for domains above this one: creating a participant
// in a higher domain fails.
inline constexpr std::uint32_t kMaxDomainId = 232;

struct ContextOptions {
  // 0 to kMaxDomainId.
  std::uint32_t domain_id = 0;
  // Command-line arguments; the ROS ones follow "--ros-args" (see arguments.h).
  std::vector<std::string> arguments;
};

// The domain id ROS_DOMAIN_ID names: its value as an unsigned decimal number of at most 8 bits.
// Absent, empty, signed, blank-padded or otherwise malformed values give 0; well-formed values above
// 255 give 255.
std::uint32_t DomainIdFromText(const char* value);
std::uint32_t DomainIdFromEnvironment();

class Context {
 public:
  static core::Result<std::shared_ptr<Context>> Create(const ContextOptions& options);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  std::uint32_t domain_id() const { return domain_id_; }
  const Arguments& arguments() const { return arguments_; }
  // The participant's graph identity.
  Gid gid() const;
  // The identity of a new client or service of this context (service_identity.h).
  ServiceIdentity NewServiceIdentity();

  // Ends the context: its wait sets return and its entities refuse work from then on. The DDS
  // participant goes when the last node and entity of the context are gone. Idempotent.
  void Shutdown();
  bool ok() const { return !lifetime_->Done(); }
  // Ends at Shutdown().
  const core::ContextPtr& lifetime() const { return lifetime_; }

  // Internal.
  dds_entity_t participant() const { return participant_; }
  detail::Graph& graph() { return *graph_; }

 private:
  Context() = default;

  std::uint32_t domain_id_ = 0;
  Arguments arguments_;
  dds_entity_t participant_ = 0;
  std::unique_ptr<detail::Graph> graph_;
  core::ContextPtr lifetime_;
  core::CancelFunc end_;
  std::atomic<std::uint32_t> services_made_{0};
};

// The error of work on a shut-down context.
core::Error ContextShutDown();

}  // namespace ros
