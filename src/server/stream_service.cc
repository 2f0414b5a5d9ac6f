/*
 * Serves the stream tunnel's version query and passes the teleoperation stream to the wrapped
 * RobotArmControlServer. SessionStateClients turns the session provider into the callable the
 * stream uses to reach the session-management service.
 */
#include "server/stream_service.h"

#include "teleop/session_client.h"
#include "tunnels/registration.h"

namespace server {

core::Result<utils::ServiceVersion> ArmControlStreamService::GetVersion(const core::ContextPtr& /*ctx*/,
                                                                        const google::protobuf::Empty& /*req*/) {
  utils::ServiceVersion version;
  version.set_version(tunnels::ArmControlStreamServerVersion());
  return version;
}

core::Status ArmControlStreamService::ArmTeleStream(cloud::ArmControlStreamServer_ArmTeleStreamServer& stream) {
  return server_.ArmTeleStream(stream);
}

teleop::SessionClientProvider SessionStateClients(std::shared_ptr<session::SessionClientProvider> provider) {
  // Each call asks the provider again, so a client that could not be made before is tried once
  // more. A client that is found is wrapped in a fresh adapter on every call.
  return [provider = std::move(provider)]() -> std::shared_ptr<teleop::SessionStateClient> {
    if (!provider) return nullptr;
    std::shared_ptr<cloud::SessionManageServiceClient> client = provider->Get();
    if (!client) return nullptr;
    return std::make_shared<teleop::SessionStateClientOf<cloud::SessionManageServiceClient>>(std::move(client));
  };
}

}  // namespace server
