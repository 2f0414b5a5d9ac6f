#pragma once

// A client of one service. Calls block their thread until the reply arrives; the reply is taken
// from DDS by the thread that spins the client's node (Node::Spin, Spinner) or runs a wait set
// holding the client, and handed to its call by sequence number, so any number of threads may call
// at once.
//
//   auto client = ros::ServiceClient::Create(node, "/robot/estop_service",
//                                            ROSIDL_GET_SRV_TYPE_SUPPORT(std_srvs, srv, SetBool));
//   std_srvs__srv__SetBool_Request req{true};
//   ros::OwnedMessage resp((*client)->type().response());
//   core::Status st = (*client)->Call(ctx, &req, resp.get());
//
// A call first waits until a server is there (a participant whose request reader and reply writer
// both match this client): DDS delivers a volatile sample only to readers already matched, so a
// request sent earlier would be lost and its call would wait forever. That wait, like the wait for
// the reply, ends only when the reply comes or the call's context ends.
//
// The request writer and the reply reader carry the client's id in their user data
// (service_identity.h): a server that has matched the request writer but not yet the reply reader
// finds out from it that it must wait before it answers, or the reply would be lost.

#include <rosidl_runtime_c/service_type_support_struct.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/status.h"
#include "ros/dds_endpoint.h"
#include "ros/message_type.h"
#include "ros/qos.h"
#include "ros/service_types.h"
#include "ros/wait_set.h"

namespace ros {

class Node;

// The error of a reply whose body is not a response of the client's type.
core::Error InvalidMessageTypeReturned();

class ServiceClient : public std::enable_shared_from_this<ServiceClient> {
 public:
  static core::Result<std::shared_ptr<ServiceClient>> Create(
      const std::shared_ptr<Node>& node, std::string_view service,
      const rosidl_service_type_support_t* type_support, const QoS& qos = QoS::Services());
  ~ServiceClient();
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  // Sends `request` (a C message of the request type) and waits for its reply, which is decoded into
  // `response` (an initialised C message of the response type). Returns the context's error when
  // `ctx` ends first; from then on nothing touches `response` or `info`. A reply that is not a
  // response of this type gives InvalidMessageTypeReturned(), with `info` filled and `response`
  // holding whatever part of the reply could be read. Thread-safe.
  core::Status Call(const core::ContextPtr& ctx, const void* request, void* response,
                    ServiceInfo* info = nullptr);

  // A server is matched: its request reader and reply writer, in one participant.
  bool IsServiceAvailable() const;
  core::Status WaitForService(const core::ContextPtr& ctx) const;

  const std::string& service_name() const { return service_; }
  const ServiceType& type() const { return type_; }
  // The identity put into every request header: the request writer's instance handle.
  std::uint64_t client_id() const { return id_; }
  // The client's id in the user data of its endpoints ("clientid=<identity>;", service_identity.h).
  const std::string& identity() const { return identity_; }

  // Internal, for wait sets: takes every reply present and hands each to its call.
  void DeliverReplies();
  dds_entity_t condition() const { return reply_reader_->condition(); }

 private:
  struct Pending {
    bool done = false;
    detail::SerdataRef reply;
    ServiceInfo info;
  };

  ServiceClient(std::shared_ptr<Node> node, std::string service, ServiceType type)
      : node_(std::move(node)), service_(std::move(service)), type_(std::move(type)) {}

  std::shared_ptr<Node> node_;
  std::string service_;
  ServiceType type_;
  // Notified by both endpoints, so one wait sees a change of either.
  std::shared_ptr<detail::MatchSignal> matches_ = std::make_shared<detail::MatchSignal>();
  std::unique_ptr<detail::Writer> request_writer_;
  std::unique_ptr<detail::Reader> reply_reader_;
  std::uint64_t id_ = 0;
  std::string identity_;
  WaitSet::Key spin_key_ = 0;
  std::atomic<std::int64_t> next_sequence_{1};

  // The last availability answer, valid while neither endpoint's matches changed.
  mutable std::mutex available_mu_;
  mutable std::uint64_t available_generation_ = ~0ull;
  mutable bool available_ = false;

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::int64_t, std::shared_ptr<Pending>> pending_;
};

}  // namespace ros
