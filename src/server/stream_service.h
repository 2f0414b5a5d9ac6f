#pragma once

#include <memory>

#include "bindings/arm_control_service.h"
#include "session/session_client.h"
#include "teleop/seams.h"
#include "teleop/server.h"

namespace server {

// arm_control.ArmControlStreamServer as the stream tunnel serves it: the service's version and the
// teleoperation stream. One is made per tunnel attempt; the stream slot and the arm state it guards
// live in the bridge, so streams of successive tunnels never overlap.
class ArmControlStreamService final : public cloud::ArmControlStreamServerServer {
 public:
  explicit ArmControlStreamService(std::shared_ptr<const teleop::Seams> seams) : server_(std::move(seams)) {}

  core::Result<utils::ServiceVersion> GetVersion(const core::ContextPtr& ctx,
                                                 const google::protobuf::Empty& req) override;
  core::Status ArmTeleStream(cloud::ArmControlStreamServer_ArmTeleStreamServer& stream) override;

 private:
  teleop::RobotArmControlServer server_;
};

// The stream's view of the process-wide session-management client: nullptr while the client cannot
// be made, so that the stream call fails cleanly instead of dereferencing nothing.
teleop::SessionClientProvider SessionStateClients(std::shared_ptr<session::SessionClientProvider> provider);

}  // namespace server
