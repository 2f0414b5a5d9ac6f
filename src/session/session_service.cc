/*
 * Handles the session-management calls. Start records the session id and token in the shared
 * SessionStore. Stop checks the token, posts a kick-out condition to the shared arm state, waits,
 * and then asks the stream tunnel to stop.
 */
#include "session/session_service.h"

#include <optional>
#include <thread>

#include "log/format.h"
#include "log/log.h"
#include "schemas/schemas.h"

namespace session {

std::string ArmControlSessionServerServiceVersion() {
  // Gives an empty string when the schema holds no version for this service.
  return schemas::ServiceVersion("cloud/session_manage.proto", "ArmControlSessionServerService").value_or("");
}

core::Result<utils::ServiceVersion> ArmControlSessionService::GetVersion(
    const core::ContextPtr& /*ctx*/, const google::protobuf::Empty& /*req*/) {
  utils::ServiceVersion version;
  version.set_version(ArmControlSessionServerServiceVersion());
  return version;
}

core::Result<google::protobuf::Empty> ArmControlSessionService::StartArmControlSessionWithToken(
    const core::ContextPtr& /*ctx*/, const session_manage::StartArmControlSessionWithTokenReq& req) {
  log::Info("StartArmControlSessionWithToken");
  // Start does no check: any caller replaces the stored pair, and an absent field replaces a
  // stored value with absent.
  deps_.sessions->Start(req.has_sessionid() ? std::optional(req.sessionid()) : std::nullopt,
                        req.has_token() ? std::optional(req.token()) : std::nullopt);
  return google::protobuf::Empty();
}

core::Result<google::protobuf::Empty> ArmControlSessionService::StopArmControlSessionWithToken(
    const core::ContextPtr& /*ctx*/, const session_manage::StopArmControlSessionWithTokenReq& req) {
  log::Info("StopArmControlSessionWithToken");
  // A successful stop leaves the stored pair in place, so the same token still matches afterwards.
  if (!deps_.sessions->TokenMatches(req.has_token() ? std::optional(req.token()) : std::nullopt)) {
    constexpr char kTokenCheckFail[] = "ErrorCode: %d, session token check fail";
    log::Errorf(kTokenCheckFail, kErrTokenCheck);
    return core::Error::Plain(logging::Sprintf(kTokenCheckFail, kErrTokenCheck));
  }
  arm_control::AbnormalMessage kicked;
  kicked.set_abnormal_state(arm_control::unknow_abnormal_state);
  kicked.set_error_code(std::to_string(kErrSessionKickedOut));
  kicked.set_error_massage("Session kicked out");
  deps_.state->SetAbnormal(std::move(kicked));
  // An open stream's next state push carries the condition to the operator before its tunnel ends.
  deps_.wait(std::chrono::seconds(1));
  deps_.send_stop_signal();
  return google::protobuf::Empty();
}

}  // namespace session
