#pragma once

// A subscription to one topic. Messages wait in the subscription's history (its QoS depth) until
// taken; a wait set runs the callback when messages are there (see wait_set.h).
//
//   auto sub = ros::Subscription::Create(node, "/robot/arm_states", ts, QoS::Default(),
//                                        [](ros::Subscription& s) { ... s.Take(msg) ... });
//   ws->AddSubscription(*sub);
//
// A sample that cannot be decoded is dropped with a log record and the next one is taken.

#include <rosidl_runtime_c/message_type_support_struct.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "ros/dds_endpoint.h"
#include "ros/message_type.h"
#include "ros/qos.h"

namespace ros {

class Node;

struct MessageInfo {
  std::int64_t source_timestamp_ns = 0;    // when the publisher wrote it
  std::int64_t received_timestamp_ns = 0;  // when it was taken here
};

class Subscription {
 public:
  using Callback = std::function<void(Subscription&)>;

  static core::Result<std::shared_ptr<Subscription>> Create(const std::shared_ptr<Node>& node,
                                                            std::string_view topic,
                                                            const rosidl_message_type_support_t* type_support,
                                                            const QoS& qos = QoS::Default(),
                                                            Callback callback = nullptr);
  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  // Takes the oldest message into `message`, an initialised C message of the subscription's type.
  // False when there is none (`message` may then hold a dropped sample's partial content).
  core::Result<bool> Take(void* message, MessageInfo* info = nullptr);
  // The oldest message still encoded.
  core::Result<std::optional<std::vector<std::uint8_t>>> TakeEncoded();

  // Stops receiving and leaves the graph; later takes fail. Idempotent.
  void Close();

  const std::string& topic_name() const { return topic_; }
  const MessageType& type() const { return type_; }
  const Callback& callback() const { return callback_; }
  Gid gid() const { return reader_->gid(); }
  std::size_t MatchedPublishers() const { return reader_->MatchedCount(); }

  // Internal, for wait sets.
  dds_entity_t condition() const { return reader_->condition(); }
  std::uint64_t take_count() const { return takes_.load(); }
  void MarkAllRead() { reader_->MarkAllRead(); }

 private:
  Subscription(std::shared_ptr<Node> node, std::string topic, MessageType type, Callback callback)
      : node_(std::move(node)), topic_(std::move(topic)), type_(type), callback_(std::move(callback)) {}

  std::shared_ptr<Node> node_;
  std::string topic_;
  MessageType type_;
  Callback callback_;
  std::unique_ptr<detail::Reader> reader_;
  std::atomic<std::uint64_t> takes_{0};
  std::atomic<bool> closed_{false};
};

}  // namespace ros
