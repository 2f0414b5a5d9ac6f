#pragma once

#include <map>
#include <memory>
#include <string>

#include "bindings/arm_control_service.h"
#include "bindings/session_manage_service.h"
#include "core/status.h"
#include "rpc/service.h"

namespace tunnels {

// Full service name -> version, sent to the cloud as the tunnel's "services" metadata.
using VersionMap = std::map<std::string, std::string>;

// Register the service on `registrar` and record its name and version in `versions`.
void RegisterArmControlSessionServerServiceServer(
    rpc::ServiceRegistrar& registrar, VersionMap& versions,
    std::shared_ptr<cloud::ArmControlSessionServerServiceServer> impl);
void RegisterArmControlStreamServer(rpc::ServiceRegistrar& registrar, VersionMap& versions,
                                    std::shared_ptr<cloud::ArmControlStreamServerServer> impl);

// The stream service's version option ("20250506212000"); the session service's is
// session::ArmControlSessionServerServiceVersion.
std::string ArmControlStreamServerVersion();

// The map as compact JSON: {"name":"version"}.
core::Result<std::string> EncodeVersions(const VersionMap& versions);

// The stream service until the teleoperation stream is wired in: GetVersion answers with the
// version, ArmTeleStream with UNIMPLEMENTED.
class VersionOnlyStreamServer final : public cloud::UnimplementedArmControlStreamServerServer {
 public:
  core::Result<utils::ServiceVersion> GetVersion(const core::ContextPtr& ctx,
                                                 const google::protobuf::Empty& req) override;
};

}  // namespace tunnels
