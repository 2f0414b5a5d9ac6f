#include "session/session_store.h"

namespace session {

void SessionStore::Start(const std::optional<utils::UUID>& session_id, const std::optional<utils::UUID>& token) {
  std::lock_guard lock(mu_);
  session_id_ = session_id;
  token_ = token;
}

std::optional<utils::UUID> SessionStore::SessionId() const {
  std::lock_guard lock(mu_);
  return session_id_;
}

std::optional<utils::UUID> SessionStore::Token() const {
  std::lock_guard lock(mu_);
  return token_;
}

bool SessionStore::TokenMatches(const std::optional<utils::UUID>& token) const {
  if (!token) return false;
  std::lock_guard lock(mu_);
  // The compact text form covers the known field and any unknown ones.
  return token_.has_value() && token_->ShortDebugString() == token->ShortDebugString();
}

}  // namespace session
