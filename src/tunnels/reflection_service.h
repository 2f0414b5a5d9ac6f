#pragma once

#include "core/status.h"
#include "rpc/server_stream.h"
#include "rpc/service.h"

namespace tunnels {

inline constexpr char kReflectionServiceName[] = "grpc.reflection.v1.ServerReflection";

// Server reflection (v1) for one server: lists the services registered on that server (itself
// included) and resolves files and symbols from the process-wide descriptor pool.
class ReflectionServer {
 public:
  // `server` must outlive this object; the server owns it once registered.
  explicit ReflectionServer(const rpc::Server& server) : server_(server) {}
  virtual ~ReflectionServer() = default;

  // Answers the requests of one stream, in order, until the peer half-closes.
  core::Status ServerReflectionInfo(rpc::ServerStream& stream);

 private:
  const rpc::Server& server_;
};

const rpc::ServiceDesc& ServerReflection_ServiceDesc();

// Registers reflection on `server`; call it after the server's other services so that it is
// clear what the server holds (the list is read per stream, so later ones are listed as well).
void RegisterReflection(rpc::Server& server);

}  // namespace tunnels
