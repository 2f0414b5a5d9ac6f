#pragma once

// A publisher of one message type on one topic.
//
//   auto pub = ros::Publisher::Create(node, "/robot/servo_ctrl_topic",
//                                     ROSIDL_GET_MSG_TYPE_SUPPORT(std_msgs, msg, UInt16));
//   std_msgs__msg__UInt16 msg{42};
//   core::Status st = (*pub)->Publish(&msg);
//
// Publishing never waits for subscribers: with none matched the message is simply not delivered.

#include <rosidl_runtime_c/message_type_support_struct.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "ros/dds_endpoint.h"
#include "ros/message_type.h"
#include "ros/qos.h"

namespace ros {

class Node;

class Publisher {
 public:
  static core::Result<std::shared_ptr<Publisher>> Create(const std::shared_ptr<Node>& node,
                                                         std::string_view topic,
                                                         const rosidl_message_type_support_t* type_support,
                                                         const QoS& qos = QoS::Default());
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // `message` is a C message of the publisher's type.
  core::Status Publish(const void* message);
  // An already encoded sample (MessageType::Encode's output).
  core::Status PublishEncoded(std::vector<std::uint8_t> sample);

  // Stops publishing and leaves the graph; later publications fail. Idempotent.
  void Close();

  const std::string& topic_name() const { return topic_; }
  const MessageType& type() const { return type_; }
  Gid gid() const { return writer_->gid(); }
  std::size_t MatchedSubscriptions() const { return writer_->MatchedCount(); }

 private:
  Publisher(std::shared_ptr<Node> node, std::string topic, MessageType type)
      : node_(std::move(node)), topic_(std::move(topic)), type_(type) {}

  std::shared_ptr<Node> node_;
  std::string topic_;
  MessageType type_;
  std::unique_ptr<detail::Writer> writer_;
  std::atomic<bool> closed_{false};
};

}  // namespace ros
