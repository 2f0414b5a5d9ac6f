#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "cloud/session_manage.pb.h"
#include "core/context.h"
#include "core/status.h"

namespace teleop {

// The client side of one UpdateSessionState call. One thread sends (and half-closes) and another
// receives; the two may run at once. Recv fails once the call's context has ended.
class SessionStateStream {
 public:
  virtual ~SessionStateStream() = default;
  virtual core::Status Send(const session_manage::UpdateSessionStateReq& request) = 0;
  virtual core::Result<session_manage::UpdateSessionStateResp> Recv() = 0;
  // Half-closes the sending direction.
  virtual core::Status CloseSend() = 0;
};

// The session-management client, as far as the stream uses it.
class SessionStateClient {
 public:
  virtual ~SessionStateClient() = default;
  // Opens the session-state stream; ending `ctx` ends it.
  virtual core::Result<std::unique_ptr<SessionStateStream>> UpdateSessionState(
      const core::ContextPtr& ctx) = 0;
};

// The process-wide client, or nullptr when none could be created.
using SessionClientProvider = std::function<std::shared_ptr<SessionStateClient>()>;

// Adapters for a generated client `C` whose UpdateSessionState(ctx) returns
// core::Result<std::unique_ptr<X>>, where X has Send, Recv and CloseSend of the same shapes.
template <class X>
class SessionStateStreamOf final : public SessionStateStream {
 public:
  explicit SessionStateStreamOf(std::unique_ptr<X> call) : call_(std::move(call)) {}
  core::Status Send(const session_manage::UpdateSessionStateReq& request) override {
    return call_->Send(request);
  }
  core::Result<session_manage::UpdateSessionStateResp> Recv() override { return call_->Recv(); }
  core::Status CloseSend() override { return call_->CloseSend(); }

 private:
  std::unique_ptr<X> call_;
};

template <class C>
class SessionStateClientOf final : public SessionStateClient {
 public:
  explicit SessionStateClientOf(std::shared_ptr<C> client) : client_(std::move(client)) {}
  core::Result<std::unique_ptr<SessionStateStream>> UpdateSessionState(const core::ContextPtr& ctx) override {
    auto call = client_->UpdateSessionState(ctx);
    if (!call.ok()) return call.error();
    using X = typename std::remove_cvref_t<decltype(*call)>::element_type;
    return std::unique_ptr<SessionStateStream>(new SessionStateStreamOf<X>(std::move(*call)));
  }

 private:
  std::shared_ptr<C> client_;
};

}  // namespace teleop
