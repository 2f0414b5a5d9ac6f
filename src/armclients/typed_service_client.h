#pragma once

// A service client on native records: the typed form of ros::ServiceClient that the arm's clients
// share. `Send` converts the request to its C form, calls, and converts the response back.
//
//   auto reply = client->Send(ctx, request);
//   if (!reply.status.ok()) ...               // no response; `info` as far as a reply came
//   use(*reply.response, reply.info);
//
// No call applies a time limit of its own: `ctx` is the only way to end a wait, so a caller that
// must not hang on a lost reply passes a context with a deadline.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/status.h"
#include "ros/node.h"
#include "ros/qos.h"
#include "ros/service_client.h"
#include "ros/service_types.h"
#include "rosidl/c_message.h"
#include "rosidl/types.h"

namespace armclients {

// The outcome of one call: the response (none when the call failed), the service information of
// the reply (source and receive time stamps, request id) and the call's status.
template <class Response>
struct ServiceReply {
  std::optional<Response> response;
  ros::ServiceInfo info;
  core::Status status;
};

// `ServiceTS` is the generated service type support (with a static Instance()), `Request` and
// `Response` its native records.
template <class ServiceTS, class Request, class Response>
class TypedServiceClient {
 public:
  TypedServiceClient(const TypedServiceClient&) = delete;
  TypedServiceClient& operator=(const TypedServiceClient&) = delete;

  // Sends `request` and waits for the matching reply; thread-safe, each call gets its own reply.
  // A cancelled or failed call gives the context's or the transport's error; a reply that is not a
  // response of this service gives ros::InvalidMessageTypeReturned() ("invalid message type
  // returned").
  ServiceReply<Response> Send(const core::ContextPtr& ctx, const Request& request) const {
    const auto& ts = ServiceTS::Instance();
    types::CMessage c_request(ts.Request());
    types::CMessage c_response(ts.Response());
    c_request.From(request);
    ServiceReply<Response> reply;
    reply.status = client_->Call(ctx, c_request.get(), c_response.get(), &reply.info);
    if (!reply.status.ok()) return reply;
    Response response(types::kZeroValued);  // exactly what came, whatever the defaults
    c_response.To(response);
    reply.response = std::move(response);
    return reply;
  }

  const std::string& service_name() const { return client_->service_name(); }
  ros::ServiceClient& client() const { return *client_; }

  // A typed client over a ROS client of this service.
  explicit TypedServiceClient(std::shared_ptr<ros::ServiceClient> client) : client_(std::move(client)) {}

  // The ROS client of the service on `node`, or the node's error (an invalid name, say).
  static core::Result<std::shared_ptr<ros::ServiceClient>> Open(const std::shared_ptr<ros::Node>& node,
                                                                std::string_view service,
                                                                const ros::QoS& qos) {
    return ros::ServiceClient::Create(node, service, ServiceTS::Instance().TypeSupport(), qos);
  }

 private:
  std::shared_ptr<ros::ServiceClient> client_;
};

}  // namespace armclients
