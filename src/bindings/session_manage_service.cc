/*
 * Server-side bindings for session_manage.ArmControlSessionServerService: a fallback
 * implementation that fails every method, one descriptor that maps each method name to a unary
 * handler, and a registration function. RegisterArmControlSessionServerServiceServer hands that
 * descriptor and the caller's implementation to a registrar. The handlers are built from
 * member-function pointers to the interface, so each call runs the implementation's override.
 */
#include "bindings/session_manage_service.h"

#include <utility>

namespace cloud {

namespace {

// Builds the UNIMPLEMENTED error with the method named in its text, e.g. "method GetVersion not
// implemented".
core::Error Unimplemented(const char* method) {
  return core::Error::Status(core::Code::kUnimplemented,
                             std::string("method ") + method + " not implemented");
}

}  // namespace

core::Result<utils::ServiceVersion> UnimplementedArmControlSessionServerServiceServer::GetVersion(
    const core::ContextPtr&, const google::protobuf::Empty&) {
  return Unimplemented("GetVersion");
}

core::Result<google::protobuf::Empty>
UnimplementedArmControlSessionServerServiceServer::StartArmControlSessionWithToken(
    const core::ContextPtr&, const session_manage::StartArmControlSessionWithTokenReq&) {
  return Unimplemented("StartArmControlSessionWithToken");
}

core::Result<google::protobuf::Empty>
UnimplementedArmControlSessionServerServiceServer::StopArmControlSessionWithToken(
    const core::ContextPtr&, const session_manage::StopArmControlSessionWithTokenReq&) {
  return Unimplemented("StopArmControlSessionWithToken");
}

const rpc::ServiceDesc& ArmControlSessionServerService_ServiceDesc() {
  // The descriptor is built once, by the lambda on the first call; C++ makes the initialisation of
  // a function-local static thread-safe, so concurrent first callers share one descriptor.
  static const rpc::ServiceDesc desc = [] {
    using S = ArmControlSessionServerServiceServer;
    rpc::ServiceDesc d;
    d.service_name = "session_manage.ArmControlSessionServerService";
    // Records the interface type whose member-function pointers the handlers below hold.
    d.handler_type = &typeid(S);
    // Each entry pairs the short method name with a handler over a pointer to a virtual member, so
    // calling through it runs the derived override.
    d.methods.push_back(
        {"GetVersion",
         rpc::MakeUnaryHandler(&S::GetVersion, kArmControlSessionServerService_GetVersion_FullMethodName)});
    d.methods.push_back(
        {"StartArmControlSessionWithToken",
         rpc::MakeUnaryHandler(
             &S::StartArmControlSessionWithToken,
             kArmControlSessionServerService_StartArmControlSessionWithToken_FullMethodName)});
    d.methods.push_back({"StopArmControlSessionWithToken",
                         rpc::MakeUnaryHandler(
                             &S::StopArmControlSessionWithToken,
                             kArmControlSessionServerService_StopArmControlSessionWithToken_FullMethodName)});
    d.metadata = "cloud/session_manage.proto";
    return d;
  }();
  return desc;
}

void RegisterArmControlSessionServerServiceServer(
    rpc::ServiceRegistrar& registrar, std::shared_ptr<ArmControlSessionServerServiceServer> impl) {
  registrar.RegisterService(ArmControlSessionServerService_ServiceDesc(),
                            rpc::Implementation::Of(std::move(impl)));
}

}  // namespace cloud
