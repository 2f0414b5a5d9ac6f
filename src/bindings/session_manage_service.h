/*
 * Declares the server side of session_manage.ArmControlSessionServerService: its three fully
 * qualified method paths, the abstract interface, a base that answers every method with
 * UNIMPLEMENTED, and the descriptor and registration functions. An implementation derives from the
 * interface, or from the UNIMPLEMENTED base to override only some methods. It is then passed as a
 * shared_ptr to RegisterArmControlSessionServerServiceServer, which pairs it with the descriptor
 * built over these method paths.
 */
#pragma once

#include <google/protobuf/empty.pb.h>

#include <memory>

#include "cloud/session_manage.pb.h"
#include "core/context.h"
#include "core/status.h"
#include "rpc/service.h"
#include "utils/service_version.pb.h"

namespace cloud {

// Each path has the form "/<package>.<service>/<method>" and is given to that method's handler in
// the descriptor.
inline constexpr char kArmControlSessionServerService_GetVersion_FullMethodName[] =
    "/session_manage.ArmControlSessionServerService/GetVersion";
inline constexpr char kArmControlSessionServerService_StartArmControlSessionWithToken_FullMethodName[] =
    "/session_manage.ArmControlSessionServerService/StartArmControlSessionWithToken";
inline constexpr char kArmControlSessionServerService_StopArmControlSessionWithToken_FullMethodName[] =
    "/session_manage.ArmControlSessionServerService/StopArmControlSessionWithToken";

// What an implementation of session_manage.ArmControlSessionServerService provides.
class ArmControlSessionServerServiceServer {
 public:
  // Virtual, so deleting an implementation through a pointer to this interface runs the derived
  // destructor.
  virtual ~ArmControlSessionServerServiceServer() = default;
  // Each method yields either its response message or an error; ctx is the call's context.
  virtual core::Result<utils::ServiceVersion> GetVersion(const core::ContextPtr& ctx,
                                                         const google::protobuf::Empty& req) = 0;
  virtual core::Result<google::protobuf::Empty> StartArmControlSessionWithToken(
      const core::ContextPtr& ctx, const session_manage::StartArmControlSessionWithTokenReq& req) = 0;
  virtual core::Result<google::protobuf::Empty> StopArmControlSessionWithToken(
      const core::ContextPtr& ctx, const session_manage::StopArmControlSessionWithTokenReq& req) = 0;
};

// Answers every method with UNIMPLEMENTED; derive from it to implement only some.
class UnimplementedArmControlSessionServerServiceServer : public ArmControlSessionServerServiceServer {
 public:
  core::Result<utils::ServiceVersion> GetVersion(const core::ContextPtr& ctx,
                                                 const google::protobuf::Empty& req) override;
  core::Result<google::protobuf::Empty> StartArmControlSessionWithToken(
      const core::ContextPtr& ctx, const session_manage::StartArmControlSessionWithTokenReq& req) override;
  core::Result<google::protobuf::Empty> StopArmControlSessionWithToken(
      const core::ContextPtr& ctx, const session_manage::StopArmControlSessionWithTokenReq& req) override;
};

// Returns the same process-wide descriptor on every call, built on the first one.
const rpc::ServiceDesc& ArmControlSessionServerService_ServiceDesc();

// Takes shared ownership of impl and moves it into the registration.
void RegisterArmControlSessionServerServiceServer(rpc::ServiceRegistrar& registrar,
                                                  std::shared_ptr<ArmControlSessionServerServiceServer> impl);

}  // namespace cloud
