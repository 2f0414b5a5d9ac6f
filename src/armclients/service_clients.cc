/*
 * Factory functions for the arm's typed service clients. Each runs its package's type
 * registration, opens an untyped ROS service client of that service type on the node through the
 * client class's Open, and wraps it in the typed class. All of them share the NewClient template,
 * which differs per client only in the registration function and the class.
 */
#include "armclients/service_clients.h"

#include "std_srvs/native/register.h"
#include "varnel_protocol/native/register.h"

namespace {

// Registering fills in the introspection tables on this thread, before any spinner reads them.
template <class Client>
core::Result<std::unique_ptr<Client>> NewClient(void (*register_all)(),
                                                const std::shared_ptr<ros::Node>& node,
                                                std::string_view service, const ros::QoS& qos) {
  register_all();
  auto client = Client::Open(node, service, qos);
  // On failure, the error from Open is passed through and no typed client is built.
  if (!client.ok()) return client.error();
  return std::make_unique<Client>(std::move(*client));
}

}  // namespace

namespace varnel_protocol_srv {

core::Result<std::unique_ptr<JogMoveClient>> NewJogMoveClient(const std::shared_ptr<ros::Node>& node,
                                                              std::string_view service, const ros::QoS& qos) {
  // JogMove, JogPositionMove and TaskCenterSrv are varnel_protocol types, so they run that
  // package's registration.
  return NewClient<JogMoveClient>(varnel_protocol::RegisterAll, node, service, qos);
}

core::Result<std::unique_ptr<JogPositionMoveClient>> NewJogPositionMoveClient(
    const std::shared_ptr<ros::Node>& node, std::string_view service, const ros::QoS& qos) {
  return NewClient<JogPositionMoveClient>(varnel_protocol::RegisterAll, node, service, qos);
}

core::Result<std::unique_ptr<TaskCenterSrvClient>> NewTaskCenterSrvClient(
    const std::shared_ptr<ros::Node>& node, std::string_view service, const ros::QoS& qos) {
  return NewClient<TaskCenterSrvClient>(varnel_protocol::RegisterAll, node, service, qos);
}

}  // namespace varnel_protocol_srv

namespace std_srvs_srv {

core::Result<std::unique_ptr<SetBoolClient>> NewSetBoolClient(const std::shared_ptr<ros::Node>& node,
                                                              std::string_view service, const ros::QoS& qos) {
  // SetBool is a std_srvs type, so it runs the std_srvs registration instead.
  return NewClient<SetBoolClient>(std_srvs::RegisterAll, node, service, qos);
}

}  // namespace std_srvs_srv
