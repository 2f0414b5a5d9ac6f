/*
 * Registers the two arm-control services on a registrar and records each one's full service name
 * and version in a map. That map is encoded as JSON for the tunnel's metadata. The stream
 * service's version comes from its schema option, and the version-only stream server answers
 * GetVersion with the same value.
 */
#include "tunnels/registration.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "schemas/schemas.h"
#include "session/session_service.h"

namespace tunnels {

std::string ArmControlStreamServerVersion() {
  // When the schema has no version option for the service, the version is an empty string and not
  // an error.
  return schemas::ServiceVersion("cloud/arm_control.proto", "ArmControlStreamServer").value_or("");
}

void RegisterArmControlSessionServerServiceServer(
    rpc::ServiceRegistrar& registrar, VersionMap& versions,
    std::shared_ptr<cloud::ArmControlSessionServerServiceServer> impl) {
  cloud::RegisterArmControlSessionServerServiceServer(registrar, std::move(impl));
  // Entries are keyed by the descriptor's full service name, so registering the same service again
  // overwrites its version.
  versions[cloud::ArmControlSessionServerService_ServiceDesc().service_name] =
      session::ArmControlSessionServerServiceVersion();
}

void RegisterArmControlStreamServer(rpc::ServiceRegistrar& registrar, VersionMap& versions,
                                    std::shared_ptr<cloud::ArmControlStreamServerServer> impl) {
  cloud::RegisterArmControlStreamServerServer(registrar, std::move(impl));
  versions[cloud::ArmControlStreamServer_ServiceDesc().service_name] = ArmControlStreamServerVersion();
}

core::Result<std::string> EncodeVersions(const VersionMap& versions) {
  try {
    // nlohmann's dump throws on strings that are not valid UTF-8; that exception is turned into an
    // error result here.
    return nlohmann::json(versions).dump();
  } catch (const nlohmann::json::exception& e) {
    return core::Error::Plain(std::string("json: ") + e.what());
  }
}

core::Result<utils::ServiceVersion> VersionOnlyStreamServer::GetVersion(
    const core::ContextPtr& /*ctx*/, const google::protobuf::Empty& /*req*/) {
  utils::ServiceVersion version;
  version.set_version(ArmControlStreamServerVersion());
  return version;
}

}  // namespace tunnels
