#pragma once

// A server of one service. Requests are taken by the thread that spins the server's node (or runs
// a wait set holding the server), which runs the handler:
//
//   auto server = ros::ServiceServer::Create(node, "/robot/estop_service", ts,
//       [](const ros::RequestId&, const void* req, void* resp) {
//         ... fill resp ...
//         return true;                        // send now; false: SendResponse(id, resp) later
//       });
//
// A reply goes only to clients already matched with the reply writer; DDS would drop it for any
// other. So before replying the server waits, bounded by reply_match_timeout, until the reply writer
// matches the calling client's reply reader: the reader whose user data names the client id that
// the request writer's user data names (service_identity.h). A client without an id is taken to be
// reached once a reader of its participant is matched.

#include <rosidl_runtime_c/service_type_support_struct.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "ros/dds_endpoint.h"
#include "ros/message_type.h"
#include "ros/qos.h"
#include "ros/service_types.h"
#include "ros/wait_set.h"

namespace ros {

class Node;

class ServiceServer : public std::enable_shared_from_this<ServiceServer> {
 public:
  // `request` is a C message of the request type, `response` an initialised one of the response
  // type; both belong to the caller and are gone after the handler returns. Return true to send
  // `response`, false to answer later (or never) with SendResponse.
  using Handler = std::function<bool(const RequestId& id, const void* request, void* response)>;

  struct Options {
    QoS qos = QoS::Services();
    // As ROS 2's Cyclone middleware waits; past it the reply is sent all the same.
    std::chrono::milliseconds reply_match_timeout{100};
  };

  // Without a handler, the node's spinner leaves the server alone and the owner takes requests itself.
  static core::Result<std::shared_ptr<ServiceServer>> Create(
      const std::shared_ptr<Node>& node, std::string_view service,
      const rosidl_service_type_support_t* type_support, Handler handler, Options options);
  static core::Result<std::shared_ptr<ServiceServer>> Create(
      const std::shared_ptr<Node>& node, std::string_view service,
      const rosidl_service_type_support_t* type_support, Handler handler) {
    return Create(node, service, type_support, std::move(handler), Options());
  }
  ~ServiceServer();
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  // Takes the oldest request into `request` (an initialised C message of the request type). None
  // when there is none; an undecodable request is dropped with a log record.
  core::Result<std::optional<RequestId>> TakeRequest(void* request);
  // Sends the reply to the call `id` names. Thread-safe.
  core::Status SendResponse(const RequestId& id, const void* response);

  const std::string& service_name() const { return service_; }
  const ServiceType& type() const { return type_; }
  // The server's id in the user data of its endpoints ("serviceid=<identity>;", service_identity.h).
  const std::string& identity() const { return identity_; }

  // Internal, for wait sets: takes every request present and runs the handler for each.
  void HandleRequests();
  dds_entity_t condition() const { return request_reader_->condition(); }

 private:
  ServiceServer(std::shared_ptr<Node> node, std::string service, ServiceType type, Handler handler,
                Options options)
      : node_(std::move(node)),
        service_(std::move(service)),
        type_(std::move(type)),
        handler_(std::move(handler)),
        options_(options) {}

  // A calling client as the server knows it from its request writer.
  struct Caller {
    dds_instance_handle_t participant = 0;
    std::string client_id;  // empty: the client carries none

    // The client of a matched endpoint, from its participant and user data.
    static Caller Of(const detail::MatchedEndpoint& ep);
  };

  std::optional<Caller> CallerOf(dds_instance_handle_t writer);
  bool ReplyReaches(const Caller& caller);

  std::shared_ptr<Node> node_;
  std::string service_;
  ServiceType type_;
  Handler handler_;
  Options options_;
  std::string identity_;
  std::unique_ptr<detail::Reader> request_reader_;
  std::unique_ptr<detail::Writer> reply_writer_;
  WaitSet::Key spin_key_ = 0;

  std::mutex callers_mu_;
  std::map<dds_instance_handle_t, Caller> callers_;  // by request writer

  // The readers matched with the reply writer, valid while its matches stay.
  std::mutex reach_mu_;
  std::uint64_t reach_generation_ = ~0ull;
  std::vector<Caller> reach_;
};

}  // namespace ros
