/*
 * Server-side binding of arm_control.ArmControlStreamServer. It provides a typed view of the
 * bidirectional stream and default handlers that answer UNIMPLEMENTED. It also builds the service
 * description through which a registrar dispatches GetVersion as a unary method and ArmTeleStream
 * as a stream streaming in both directions.
 */
#include "bindings/arm_control_service.h"

#include <utility>

namespace cloud {

core::Result<arm_control::ArmTele> ArmControlStreamServer_ArmTeleStreamServer::Recv() {
  arm_control::ArmTele msg;
  // Any receive error, end of stream included, comes back as the error, and no message is returned
  // with it.
  if (core::Status st = stream_.RecvMsg(&msg); !st.ok()) return st.error();
  return msg;
}

core::Result<utils::ServiceVersion> UnimplementedArmControlStreamServerServer::GetVersion(
    const core::ContextPtr&, const google::protobuf::Empty&) {
  return core::Error::Status(core::Code::kUnimplemented, "method GetVersion not implemented");
}

core::Status UnimplementedArmControlStreamServerServer::ArmTeleStream(
    ArmControlStreamServer_ArmTeleStreamServer&) {
  return core::Error::Status(core::Code::kUnimplemented, "method ArmTeleStream not implemented");
}

const rpc::ServiceDesc& ArmControlStreamServer_ServiceDesc() {
  // The description is built once on first use, and every later call returns the same object.
  static const rpc::ServiceDesc desc = [] {
    rpc::ServiceDesc d;
    d.service_name = "arm_control.ArmControlStreamServer";
    d.handler_type = &typeid(ArmControlStreamServerServer);
    d.methods.push_back(
        {"GetVersion", rpc::MakeUnaryHandler(&ArmControlStreamServerServer::GetVersion,
                                             kArmControlStreamServer_GetVersion_FullMethodName)});
    d.streams.push_back({"ArmTeleStream",
                         [](void* server, rpc::ServerStream& stream) {
                           // This typed view exists only for the duration of the handler call and
                           // refers to the call's own stream.
                           ArmControlStreamServer_ArmTeleStreamServer typed(stream);
                           // The type-erased server pointer is cast back to the interface, so it
                           // must point to an ArmControlStreamServerServer.
                           return static_cast<ArmControlStreamServerServer*>(server)->ArmTeleStream(typed);
                         },
                         /*server_streams=*/true, /*client_streams=*/true});
    d.metadata = "cloud/arm_control.proto";
    return d;
  }();
  return desc;
}

void RegisterArmControlStreamServerServer(rpc::ServiceRegistrar& registrar,
                                          std::shared_ptr<ArmControlStreamServerServer> impl) {
  // The implementation is wrapped and registered under the single static description.
  registrar.RegisterService(ArmControlStreamServer_ServiceDesc(), rpc::Implementation::Of(std::move(impl)));
}

}  // namespace cloud
