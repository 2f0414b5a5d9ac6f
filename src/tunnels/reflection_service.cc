/*
 * Serves gRPC server reflection over one bidirectional stream. Each stream builds its own
 * reflection session from the generated descriptor pool, the service names the server holds when
 * the stream opens, and the compiled schema file. The session then answers requests one at a time
 * until the peer half-closes. The service descriptor routes its single streaming method to a
 * ReflectionServer, which keeps a reference back to the server it describes.
 */
#include "tunnels/reflection_service.h"

#include <google/protobuf/descriptor.h>

#include <memory>
#include <string>
#include <vector>

#include "reflection/reflection.h"
#include "rpc/errors.h"
#include "schemas/schemas.h"

namespace tunnels {

core::Status ReflectionServer::ServerReflectionInfo(rpc::ServerStream& stream) {
  std::vector<std::string> services;
  for (const auto& [name, info] : server_.GetServiceInfo()) services.push_back(name);
  reflection::ReflectionSession session(google::protobuf::DescriptorPool::generated_pool(),
                                        std::move(services), schemas::CompiledFile);
  for (;;) {
    reflection::v1::ServerReflectionRequest request;
    if (core::Status st = stream.RecvMsg(&request); !st.ok()) {
      // A half-close from the peer ends the stream with success; any other receive error is
      // returned as it is.
      return st.error().Is(rpc::EndOfStream()) ? core::Status() : st;
    }
    auto response = session.Handle(request);
    // A request the session cannot handle ends the whole stream with that error, and no later
    // request is read.
    if (!response.ok()) return response.error();
    if (core::Status st = stream.SendMsg(*response); !st.ok()) return st;
  }
}

const rpc::ServiceDesc& ServerReflection_ServiceDesc() {
  static const rpc::ServiceDesc desc{
      .service_name = kReflectionServiceName,
      .handler_type = &typeid(ReflectionServer),
      .methods = {},
      .streams = {{.stream_name = "ServerReflectionInfo",
                   .handler =
                       [](void* server, rpc::ServerStream& stream) {
                         // The registry passes the implementation untyped, so this cast depends on
                         // the registered implementation being a ReflectionServer, as handler_type
                         // says.
                         return static_cast<ReflectionServer*>(server)->ServerReflectionInfo(stream);
                       },
                   .server_streams = true,
                   .client_streams = true}},
      .metadata = "grpc/reflection/v1/reflection.proto",
  };
  return desc;
}

void RegisterReflection(rpc::Server& server) {
  server.RegisterService(ServerReflection_ServiceDesc(),
                         rpc::Implementation::Of(std::make_shared<ReflectionServer>(server)));
}

}  // namespace tunnels
