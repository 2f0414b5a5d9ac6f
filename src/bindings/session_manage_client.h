#pragma once

#include <google/protobuf/empty.pb.h>
#include <grpcpp/channel.h>

#include <memory>

#include "cloud/session_manage.pb.h"
#include "core/context.h"
#include "core/status.h"
#include "rpc/grpc_client.h"
#include "rpc/metadata.h"
#include "rpc/service.h"

namespace cloud {

inline constexpr char kSessionManageService_OpenSession_FullMethodName[] =
    "/session_manage.SessionManageService/OpenSession";
inline constexpr char kSessionManageService_CloseSession_FullMethodName[] =
    "/session_manage.SessionManageService/CloseSession";
inline constexpr char kSessionManageService_ListSession_FullMethodName[] =
    "/session_manage.SessionManageService/ListSession";
inline constexpr char kSessionManageService_UpdateSessionState_FullMethodName[] =
    "/session_manage.SessionManageService/UpdateSessionState";

// The client side of UpdateSessionState. At most one thread sends at a time
// and at most one receives at a time; the two may run concurrently.
class SessionManageService_UpdateSessionStateClient {
 public:
  virtual ~SessionManageService_UpdateSessionStateClient() = default;
  // Fails with rpc::EndOfStream() once the call has ended; Recv tells how.
  virtual core::Status Send(const session_manage::UpdateSessionStateReq& msg) = 0;
  // The next reply, rpc::EndOfStream() when the peer ended the call with OK,
  // else the call's error (the call context's end when that ended it).
  virtual core::Result<session_manage::UpdateSessionStateResp> Recv() = 0;
  // Half-closes the sending direction.
  virtual core::Status CloseSend() = 0;
  // Waits for the response headers; call it before the first Recv, if at all.
  virtual core::Result<rpc::Metadata> Header() = 0;
  // The trailing metadata, once Recv has reported the end of the call.
  virtual rpc::Metadata Trailer() = 0;
  virtual const core::ContextPtr& Context() const = 0;
};

// The client of session_manage.SessionManageService.
class SessionManageServiceClient {
 public:
  virtual ~SessionManageServiceClient() = default;
  virtual core::Result<session_manage::OpenSessionResp> OpenSession(const core::ContextPtr& ctx,
                                                                    const session_manage::OpenSessionReq& req,
                                                                    const rpc::CallOptions& opts = {}) = 0;
  virtual core::Result<google::protobuf::Empty> CloseSession(const core::ContextPtr& ctx,
                                                             const session_manage::CloseSessionReq& req,
                                                             const rpc::CallOptions& opts = {}) = 0;
  virtual core::Result<session_manage::ListSessionResp> ListSession(const core::ContextPtr& ctx,
                                                                    const session_manage::ListSessionReq& req,
                                                                    const rpc::CallOptions& opts = {}) = 0;
  // Opens the bidirectional stream; ending `ctx` ends it.
  virtual core::Result<std::unique_ptr<SessionManageService_UpdateSessionStateClient>> UpdateSessionState(
      const core::ContextPtr& ctx, const rpc::CallOptions& opts = {}) = 0;
};

// The client over a connection (the generated stub, which holds only the channel).
std::unique_ptr<SessionManageServiceClient> NewSessionManageServiceClient(
    std::shared_ptr<grpc::Channel> conn);

// The description of the service: its methods and stream kinds, for the
// client side only. It names no handler interface, so no registrar accepts it.
const rpc::ServiceDesc& SessionManageService_ServiceDesc();

}  // namespace cloud
