/*
 * Keeps the table of nodes for one DDS participant and republishes the whole table as one
 * rmw_dds_common ParticipantEntitiesInfo sample on ros_discovery_info after each change. Create
 * opens a transient-local, depth-1 writer and publishes the still-empty table at once, so the
 * participant is announced before it has any node. Every mutator takes mu_, edits nodes_ and calls
 * PublishLocked while still holding the lock, so samples go out in the same order as the changes.
 * Node ids come from a counter that starts at 1, and no id is handed out twice.
 */
#include "ros/graph.h"

#include <rmw_dds_common/msg/gid.h>
#include <rmw_dds_common/msg/node_entities_info.h>
#include <rmw_dds_common/msg/participant_entities_info.h>
#include <rosidl_runtime_c/string_functions.h>

#include <cstring>

#include "log/log.h"

namespace ros::detail {

namespace {

constexpr const char* kTopic = "ros_discovery_info";

// Frees the old sequence and allocates gids.size() entries, then copies each 24-byte Gid in the
// set's sorted order.
void FillGids(rmw_dds_common__msg__Gid__Sequence* seq, const std::set<Gid>& gids) {
  rmw_dds_common__msg__Gid__Sequence__fini(seq);
  rmw_dds_common__msg__Gid__Sequence__init(seq, gids.size());
  std::size_t i = 0;
  for (const Gid& g : gids) std::memcpy(seq->data[i++].data, g.data(), g.size());
}

}  // namespace

core::Result<std::unique_ptr<Graph>> Graph::Create(dds_entity_t participant) {
  auto type =
      MessageType::FromTypeSupport(ROSIDL_GET_MSG_TYPE_SUPPORT(rmw_dds_common, msg, ParticipantEntitiesInfo));
  if (!type.ok()) return type.error();
  QoS qos;
  qos.depth = 1;
  qos.durability = QoS::Durability::kTransientLocal;
  auto writer = Writer::Create(participant, kTopic, type->dds_name(), qos);
  if (!writer.ok()) return writer.error();
  // PublishLocked expects mu_ to be held, so the lock is taken here too, even though no other
  // thread can reach the new graph yet.
  std::unique_ptr<Graph> graph(new Graph(std::move(*writer), *type, GidOf(participant)));
  std::lock_guard lock(graph->mu_);
  graph->PublishLocked();
  return graph;
}

std::uint64_t Graph::AddNode(const std::string& ns, const std::string& name) {
  std::lock_guard lock(mu_);
  const std::uint64_t id = next_node_++;
  nodes_[id] = NodeEntry{ns, name, {}, {}};
  PublishLocked();
  return id;
}

void Graph::RemoveNode(std::uint64_t node) {
  std::lock_guard lock(mu_);
  // Only an id that was really removed triggers a sample; an unknown id changes nothing and sends
  // nothing.
  if (nodes_.erase(node) != 0) PublishLocked();
}

void Graph::AddEndpoint(std::uint64_t node, const Gid& gid, bool is_writer) {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(node);
  // An endpoint for an unknown node is silently dropped. Inserting a gid that is already present
  // still publishes an identical sample.
  if (it == nodes_.end()) return;
  (is_writer ? it->second.writers : it->second.readers).insert(gid);
  PublishLocked();
}

void Graph::RemoveEndpoint(std::uint64_t node, const Gid& gid, bool is_writer) {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(node);
  if (it == nodes_.end()) return;
  if ((is_writer ? it->second.writers : it->second.readers).erase(gid) != 0) PublishLocked();
}

void Graph::PublishLocked() {
  OwnedMessage msg(type_);
  auto* info = msg.as<rmw_dds_common__msg__ParticipantEntitiesInfo>();
  std::memcpy(info->gid.data, participant_gid_.data(), participant_gid_.size());
  // The message starts from the type's defaults; the node sequence is rebuilt with nodes_.size()
  // entries, in ascending id order.
  rmw_dds_common__msg__NodeEntitiesInfo__Sequence__fini(&info->node_entities_info_seq);
  rmw_dds_common__msg__NodeEntitiesInfo__Sequence__init(&info->node_entities_info_seq, nodes_.size());
  std::size_t i = 0;
  for (const auto& [id, node] : nodes_) {
    auto& out = info->node_entities_info_seq.data[i++];
    rosidl_runtime_c__String__assign(&out.node_namespace, node.ns.c_str());
    rosidl_runtime_c__String__assign(&out.node_name, node.name.c_str());
    FillGids(&out.reader_gid_seq, node.readers);
    FillGids(&out.writer_gid_seq, node.writers);
  }
  std::vector<std::uint8_t> bytes;
  core::Status st = type_.Encode(msg.get(), bytes);
  if (st.ok()) st = writer_->Write(std::move(bytes));
  // Failures are logged and the table is kept, so the next change republishes everything,
  // including what this sample missed.
  if (!st.ok()) log::Errorf("ros: announcing the nodes on %s failed: %s", kTopic, st.message());
}

}  // namespace ros::detail
