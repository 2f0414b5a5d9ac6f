/*
 * Resolves a topic, creates its DDS reader and registers it in the node's graph. Take decodes
 * samples into C messages, skipping those that fail, while TakeEncoded hands out the raw bytes.
 * Each take bumps a counter that wait sets read.
 */
#include "ros/subscription.h"


#include "log/log.h"
#include "ros/graph.h"
#include "ros/names.h"
#include "ros/node.h"

namespace ros {

core::Result<std::shared_ptr<Subscription>> Subscription::Create(
    const std::shared_ptr<Node>& node, std::string_view topic,
    const rosidl_message_type_support_t* type_support, const QoS& qos, Callback callback) {
  if (!node) return core::Error::Status(core::Code::kInvalidArgument, "no node");
  if (!node->context()->ok()) return ContextShutDown();
  auto name = node->Resolve(topic);
  if (!name.ok()) return name.error();
  auto type = MessageType::FromTypeSupport(type_support);
  if (!type.ok()) return type.error();
  // The reader is made before the Subscription exists, so a failure leaves nothing registered to
  // undo.
  auto reader =
      detail::Reader::Create(node->context()->participant(), names::TopicName(*name), type->dds_name(), qos);
  if (!reader.ok()) return reader.error();
  std::shared_ptr<Subscription> sub(new Subscription(node, std::move(*name), *type, std::move(callback)));
  sub->reader_ = std::move(*reader);
  node->context()->graph().AddEndpoint(node->graph_id(), sub->reader_->gid(), false);
  return sub;
}

Subscription::~Subscription() { Close(); }

void Subscription::Close() {
  // exchange lets only the first call do the work; the destructor's call after an explicit Close
  // returns at once.
  if (closed_.exchange(true)) return;
  node_->context()->graph().RemoveEndpoint(node_->graph_id(), reader_->gid(), false);
  reader_->Close();
}

core::Result<std::optional<std::vector<std::uint8_t>>> Subscription::TakeEncoded() {
  if (!node_->context()->ok()) return ContextShutDown();
  auto got = reader_->Take();
  if (!got.ok()) return got.error();
  // Counted only when the reader's take did not fail, even if it found nothing.
  takes_.fetch_add(1);
  if (!*got) return std::optional<std::vector<std::uint8_t>>();
  auto bytes = (*got)->data.bytes();
  return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

core::Result<bool> Subscription::Take(void* message, MessageInfo* info) {
  if (!node_->context()->ok()) return ContextShutDown();
  // Counted once per call, before any sample is taken, however many undecodable ones are skipped.
  takes_.fetch_add(1);
  for (;;) {
    auto got = reader_->Take();
    if (!got.ok()) return got.error();
    if (!*got) return false;
    core::Status st = type_.Decode((*got)->data.bytes(), message);
    if (!st.ok()) {
      log::Errorf("ros: dropped a sample on %s: %s", topic_, st.message());
      continue;
    }
    if (info != nullptr) {
      info->source_timestamp_ns = (*got)->info.source_timestamp;
      // The receive time is the node's clock at take time, not when DDS got the sample.
      info->received_timestamp_ns = node_->Now().count();
    }
    return true;
  }
}

}  // namespace ros
