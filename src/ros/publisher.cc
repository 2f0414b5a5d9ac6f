/*
 * Creates a publisher by resolving the topic against its node, then building a DDS writer on the
 * "rt"-prefixed topic with the message type's DDS name, then announcing the writer in the graph.
 * Publish encodes through MessageType and hands the bytes to the writer. Close, which the
 * destructor also runs, withdraws the graph entry and closes the writer.
 */
#include "ros/publisher.h"

#include "ros/graph.h"
#include "ros/names.h"
#include "ros/node.h"

namespace ros {

core::Result<std::shared_ptr<Publisher>> Publisher::Create(const std::shared_ptr<Node>& node,
                                                           std::string_view topic,
                                                           const rosidl_message_type_support_t* type_support,
                                                           const QoS& qos) {
  if (!node) return core::Error::Status(core::Code::kInvalidArgument, "no node");
  if (!node->context()->ok()) return ContextShutDown();
  auto name = node->Resolve(topic);
  if (!name.ok()) return name.error();
  auto type = MessageType::FromTypeSupport(type_support);
  if (!type.ok()) return type.error();
  auto writer =
      detail::Writer::Create(node->context()->participant(), names::TopicName(*name), type->dds_name(), qos);
  if (!writer.ok()) return writer.error();
  // The publisher object exists only once the writer does, so Close from the destructor always has
  // a writer.
  std::shared_ptr<Publisher> pub(new Publisher(node, std::move(*name), *type));
  pub->writer_ = std::move(*writer);
  node->context()->graph().AddEndpoint(node->graph_id(), pub->writer_->gid(), true);
  return pub;
}

Publisher::~Publisher() { Close(); }

void Publisher::Close() {
  // exchange lets only the first of several Close calls, concurrent or from the destructor, do the
  // work.
  if (closed_.exchange(true)) return;
  node_->context()->graph().RemoveEndpoint(node_->graph_id(), writer_->gid(), true);
  writer_->Close();
}

core::Status Publisher::Publish(const void* message) {
  std::vector<std::uint8_t> bytes;
  if (auto st = type_.Encode(message, bytes); !st.ok()) return st;
  return PublishEncoded(std::move(bytes));
}

core::Status Publisher::PublishEncoded(std::vector<std::uint8_t> sample) {
  // Checked on every publication, so a shut-down context refuses samples before they reach the
  // writer.
  if (!node_->context()->ok()) return ContextShutDown();
  return writer_->Write(std::move(sample));
}

}  // namespace ros
