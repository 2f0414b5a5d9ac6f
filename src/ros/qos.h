#pragma once

// Quality of service of topics and services, the part of DDS QoS that ROS 2 profiles set. Every
// other policy keeps the DDS default, as in ROS 2's profiles.

#include <dds/dds.h>

#include <memory>

namespace ros {

struct QoS {
  enum class History { kKeepLast, kKeepAll };
  enum class Reliability { kReliable, kBestEffort };
  enum class Durability { kVolatile, kTransientLocal };

  History history = History::kKeepLast;
  int depth = 10;  // for kKeepLast
  Reliability reliability = Reliability::kReliable;
  Durability durability = Durability::kVolatile;

  // ROS 2's default profile for topics: keep last 10, reliable, volatile.
  static QoS Default() { return {}; }
  // ROS 2's default profile for services: the same values.
  static QoS Services() { return {}; }
};

namespace detail {

struct QosDeleter {
  void operator()(dds_qos_t* q) const { dds_delete_qos(q); }
};
using DdsQos = std::unique_ptr<dds_qos_t, QosDeleter>;

// The DDS QoS of a reader or writer with these settings. Data representation is XCDR1 only: it is
// what ROS 2 Humble peers send and the only encoding this layer reads.
DdsQos ToDds(const QoS& qos);

}  // namespace detail

}  // namespace ros
