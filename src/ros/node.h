#pragma once

// A ROS node: a name in a namespace, in a context. Publishers, subscriptions, service clients and
// servers are created on a node; the node announces them and resolves their names.
//
//   auto node = ros::Node::Create(ctx, "arm_server");                 // namespace "/"
//   auto client = ros::ServiceClient::Create(*node, "/do_task", type_support);
//   ros::Spinner spinner(*node);                                     // delivers replies on its thread

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/status.h"
#include "ros/context.h"
#include "ros/wait_set.h"

namespace ros {

class Node {
 public:
  // `name` as ROS validates node names; `ns` "" or relative is taken from the root ("a" is "/a").
  static core::Result<std::shared_ptr<Node>> Create(const std::shared_ptr<Context>& context,
                                                    std::string_view name, std::string_view ns = "/");
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& name() const { return name_; }
  const std::string& get_namespace() const { return namespace_; }
  std::string fully_qualified_name() const;
  const std::shared_ptr<Context>& context() const { return context_; }

  // The node's clock: ROS time, which is the system time here (this layer has no simulated time).
  // Nanoseconds since the epoch, as ROS time stamps count them.
  std::chrono::nanoseconds Now() const;

  // The fully qualified form of a topic or service name used on this node.
  core::Result<std::string> Resolve(std::string_view name) const;

  // Serves the node's service clients and servers (also those created meanwhile) until `ctx` ends,
  // returning its error, or the context shuts down. Subscriptions are served by the wait sets they
  // are added to, not here: they may be watched from another context. One spinning thread at a time.
  core::Status Spin(const core::ContextPtr& ctx);

  // Internal: the set Spin() runs, and the node's entry in the graph announcement.
  WaitSet& spin_set() { return *spin_set_; }
  std::uint64_t graph_id() const { return graph_id_; }

 private:
  Node() = default;

  std::shared_ptr<Context> context_;
  std::string name_;
  std::string namespace_;
  std::uint64_t graph_id_ = 0;
  std::unique_ptr<WaitSet> spin_set_;
};

}  // namespace ros
