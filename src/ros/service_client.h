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
#include <vector>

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
  // holding whatever part of the reply could be read. `sent`, when given, tells whether the request
  // went out (DDS took it): a call that failed after that may still have reached the server.
  // Thread-safe.
  core::Status Call(const core::ContextPtr& ctx, const void* request, void* response,
                    ServiceInfo* info = nullptr, bool* sent = nullptr);
  // Calls once for each of `requests`, keeping several in flight: the replies are awaited together
  // until `ctx` ends, so that the calls take about as long as the slowest, not their sum. At most
  // half the service's history depth of them wait for a reply at a time: a keep-last reader holds no
  // more than its depth of requests not yet taken, shared with other clients, and a larger burst can
  // lose some. Element i of the result is the outcome of requests[i], whose reply is decoded into
  // responses[i] as Call does; one that never went out ends with the context too. `sent`, when
  // given, tells for each whether its request went out.
  std::vector<core::Status> CallEach(const core::ContextPtr& ctx, const std::vector<const void*>& requests,
                                     const std::vector<void*>& responses, std::vector<bool>* sent = nullptr);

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

  // A request that went out (the caller's `index` for it) and the place its reply goes to.
  struct Sent {
    std::size_t index = 0;
    std::int64_t sequence = 0;
    std::shared_ptr<Pending> pending;
  };

  ServiceClient(std::shared_ptr<Node> node, std::string service, ServiceType type)
      : node_(std::move(node)), service_(std::move(service)), type_(std::move(type)) {}

  // Whether a request may go out now: the context is up, `ctx` has not ended and a server is there
  // (waiting for one until `ctx` ends).
  core::Status Ready(const core::ContextPtr& ctx) const;
  // Why a call without a reply ended: `ctx`, or the context's shutdown.
  core::Status Ended(const core::ContextPtr& ctx) const;
  // Encodes and writes one request, its reply awaited from then on; nothing is sent on error.
  core::Result<Sent> Send(const void* request, std::size_t index);
  // Waits until one or more of `waiting` have their replies, `ctx` ends or the context shuts down,
  // and moves the answered ones out of `waiting` into the result. Sets `over` when the wait ended
  // otherwise; the spinner then delivers nothing more to the calls left in `waiting`.
  std::vector<Sent> TakeAnswered(const core::ContextPtr& ctx, std::vector<Sent>& waiting, bool& over);
  // An answered call's reply decoded into `response`.
  core::Status Finish(const Sent& call, void* response, ServiceInfo* info) const;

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
  std::size_t max_in_flight_ = 1;  // of CallEach

  // The last availability answer, valid while neither endpoint's matches changed.
  mutable std::mutex available_mu_;
  mutable std::uint64_t available_generation_ = ~0ull;
  mutable bool available_ = false;

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::int64_t, std::shared_ptr<Pending>> pending_;
};

}  // namespace ros
