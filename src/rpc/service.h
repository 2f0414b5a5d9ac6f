#pragma once

#include <google/protobuf/message_lite.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/status.h"
#include "rpc/server_stream.h"

namespace rpc {

using MessagePtr = std::unique_ptr<google::protobuf::MessageLite>;

// Fills a request message from the bytes the call received.
using Decoder = std::function<core::Status(google::protobuf::MessageLite* msg)>;

// What a unary interceptor learns about the call it wraps.
struct UnaryServerInfo {
  void* server;             // the implementation, as registered
  std::string full_method;  // "/" + service name + "/" + method name
};
// Calls the implementation's method with the request it is given.
using UnaryInvoker = std::function<core::Result<MessagePtr>(const core::ContextPtr& ctx,
                                                            const google::protobuf::MessageLite& req)>;
using UnaryServerInterceptor = std::function<core::Result<MessagePtr>(
    const core::ContextPtr& ctx, const google::protobuf::MessageLite& req, const UnaryServerInfo& info,
    const UnaryInvoker& invoke)>;

// A unary method: decodes the request with `decode`, runs the implementation
// `server` (directly, or through `interceptor` when one is given) and returns
// the response. A request that does not decode never reaches the implementation.
using MethodHandler =
    std::function<core::Result<MessagePtr>(void* server, const core::ContextPtr& ctx, const Decoder& decode,
                                           const UnaryServerInterceptor* interceptor)>;
// A streaming method: runs the implementation on the call's stream; the call
// ends with the result when it returns.
using StreamHandler = std::function<core::Status(void* server, ServerStream& stream)>;

struct MethodDesc {
  std::string method_name;
  MethodHandler handler;
};

struct StreamDesc {
  std::string stream_name;
  StreamHandler handler;
  bool server_streams = false;
  bool client_streams = false;
};

// How a service registers on a registrar: its full protobuf name, the
// interface its implementation provides, its unary and streaming methods, and
// the schema file that declares it.
struct ServiceDesc {
  std::string service_name;
  const std::type_info* handler_type = nullptr;
  std::vector<MethodDesc> methods;
  std::vector<StreamDesc> streams;
  std::string metadata;
};

// The readable name of a C++ type, for messages about registrations.
std::string TypeName(const std::type_info& type);

// A service implementation, remembered with the interface it provides.
class Implementation {
 public:
  template <typename Interface>
  static Implementation Of(std::shared_ptr<Interface> impl) {
    Implementation i;
    i.ptr_ = static_cast<void*>(impl.get());
    i.provides_ = &typeid(Interface);
    i.type_name_ = impl ? TypeName(typeid(*impl)) : TypeName(typeid(Interface));
    i.owner_ = std::move(impl);
    return i;
  }

  // The implementation as the interface it provides; what handlers receive.
  void* get() const { return ptr_; }
  const std::type_info& provides() const { return *provides_; }
  // The implementation's own (most derived) type.
  const std::string& type_name() const { return type_name_; }

 private:
  std::shared_ptr<void> owner_;
  void* ptr_ = nullptr;
  const std::type_info* provides_ = &typeid(void);
  std::string type_name_;
};

// Where services register (a server, or the reverse tunnel).
class ServiceRegistrar {
 public:
  virtual ~ServiceRegistrar() = default;
  // `impl` must provide desc.handler_type, and the service name must be new;
  // either violation is a programming error that ends the process.
  virtual void RegisterService(const ServiceDesc& desc, Implementation impl) = 0;
};

struct MethodInfo {
  std::string name;
  bool is_client_stream = false;
  bool is_server_stream = false;
};

struct ServiceInfo {
  std::vector<MethodInfo> methods;  // unary methods first, then streaming ones
  std::string metadata;             // the schema file of the service
};

// The server view that reflection needs: where to register, and what is there.
class Server : public ServiceRegistrar {
 public:
  virtual std::map<std::string, ServiceInfo> GetServiceInfo() const = 0;
};

// The info of one description: its unary methods in table order, then its
// streaming methods with their flags.
ServiceInfo ServiceInfoOf(const ServiceDesc& desc);

// The unary handler of `method` of `Service`: decode a `Req`, call the method
// (through the interceptor, if any), return its response.
template <typename Service, typename Req, typename Resp>
MethodHandler MakeUnaryHandler(core::Result<Resp> (Service::*method)(const core::ContextPtr&, const Req&),
                               std::string full_method) {
  return [method, full_method = std::move(full_method)](
             void* server, const core::ContextPtr& ctx, const Decoder& decode,
             const UnaryServerInterceptor* interceptor) -> core::Result<MessagePtr> {
    auto* impl = static_cast<Service*>(server);
    auto invoke = [impl, method](const core::ContextPtr& c,
                                 const google::protobuf::MessageLite& r) -> core::Result<MessagePtr> {
      core::Result<Resp> resp = (impl->*method)(c, static_cast<const Req&>(r));
      if (!resp.ok()) return resp.error();
      return MessagePtr(std::make_unique<Resp>(std::move(resp).value()));
    };
    Req req;
    if (core::Status st = decode(&req); !st.ok()) return st.error();
    if (interceptor == nullptr || !*interceptor) return invoke(ctx, req);
    return (*interceptor)(ctx, req, UnaryServerInfo{server, full_method}, invoke);
  };
}

}  // namespace rpc
