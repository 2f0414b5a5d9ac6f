#pragma once

// Internal: the announcement of a context's nodes on "ros_discovery_info", which is how ROS 2 tools
// (`ros2 node list`, `ros2 topic info -v`) learn which node owns which DDS reader and writer. The
// whole state of the participant goes out on every change; the topic keeps the last sample for
// late joiners (reliable, transient local, keep last 1).

#include <dds/dds.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/status.h"
#include "ros/dds_endpoint.h"
#include "ros/message_type.h"

namespace ros::detail {

class Graph {
 public:
  static core::Result<std::unique_ptr<Graph>> Create(dds_entity_t participant);

  std::uint64_t AddNode(const std::string& ns, const std::string& name);
  void RemoveNode(std::uint64_t node);
  void AddEndpoint(std::uint64_t node, const Gid& gid, bool is_writer);
  void RemoveEndpoint(std::uint64_t node, const Gid& gid, bool is_writer);

  Gid participant_gid() const { return participant_gid_; }

 private:
  struct NodeEntry {
    std::string ns;
    std::string name;
    std::set<Gid> readers;
    std::set<Gid> writers;
  };

  Graph(std::unique_ptr<Writer> writer, MessageType type, Gid gid)
      : writer_(std::move(writer)), type_(type), participant_gid_(gid) {}
  // Publishes the current state; failures are logged, since an unannounced node still works.
  void PublishLocked();

  std::mutex mu_;
  std::unique_ptr<Writer> writer_;
  MessageType type_;
  Gid participant_gid_;
  std::uint64_t next_node_ = 1;
  std::map<std::uint64_t, NodeEntry> nodes_;
};

}  // namespace ros::detail
