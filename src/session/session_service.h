#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "armstate/shared_state.h"
#include "bindings/session_manage_service.h"
#include "session/session_store.h"

namespace session {

inline constexpr int kErrTokenCheck = 101300018;
inline constexpr int kErrSessionKickedOut = 101300033;

// What the session service reaches outside itself.
struct SessionServiceDeps {
  std::shared_ptr<SessionStore> sessions;        // must be given
  std::shared_ptr<armstate::SharedState> state;  // must be given
  // Queues a stop signal for the stream tunnel when none is waiting. Must be given.
  std::function<void()> send_stop_signal;
  // The pause between the kick-out condition and the stop signal (tests shorten it).
  std::function<void(std::chrono::milliseconds)> wait = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
};

// session_manage.ArmControlSessionServerService: stores the session pair on start; on stop with
// the stored token, tells the operator "Session kicked out" through the shared state and ends the
// stream tunnel. Keeps no state of its own: a new one may be made for every tunnel attempt.
class ArmControlSessionService final : public cloud::ArmControlSessionServerServiceServer {
 public:
  explicit ArmControlSessionService(SessionServiceDeps deps) : deps_(std::move(deps)) {}

  // Answers with the service's version.
  core::Result<utils::ServiceVersion> GetVersion(const core::ContextPtr& ctx,
                                                 const google::protobuf::Empty& req) override;
  core::Result<google::protobuf::Empty> StartArmControlSessionWithToken(
      const core::ContextPtr& ctx, const session_manage::StartArmControlSessionWithTokenReq& req) override;
  // Refused ("ErrorCode: 101300018, session token check fail", a plain error) unless the request
  // carries the stored token; without a stored token, or without a token, nothing matches.
  core::Result<google::protobuf::Empty> StopArmControlSessionWithToken(
      const core::ContextPtr& ctx, const session_manage::StopArmControlSessionWithTokenReq& req) override;

 private:
  SessionServiceDeps deps_;
};

// The version option of the session service ("20250707092000").
std::string ArmControlSessionServerServiceVersion();

}  // namespace session
