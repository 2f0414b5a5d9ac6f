/*
 * Turns C++ type information into readable names for registration messages, and sums up a service
 * description as ServiceInfo: unary methods as neither client- nor server-streaming, then each
 * stream with its own flags.
 */
#include "rpc/service.h"

#include <cxxabi.h>

#include <cstdlib>

namespace rpc {

std::string TypeName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // If demangling fails, the mangled name is returned, so the message still names the type.
  if (status != 0 || name == nullptr) return type.name();
  std::string result(name);
  std::free(name);  // NOLINT: allocated by the demangler with malloc
  return result;
}

ServiceInfo ServiceInfoOf(const ServiceDesc& desc) {
  ServiceInfo info;
  info.metadata = desc.metadata;
  for (const auto& m : desc.methods) info.methods.push_back({m.method_name, false, false});
  for (const auto& s : desc.streams)
    info.methods.push_back({s.stream_name, s.client_streams, s.server_streams});
  return info;
}

}  // namespace rpc
