#pragma once

#include <mutex>
#include <optional>

#include "utils/uuid.pb.h"

namespace session {

// The session pair of the latest start: absent until the first start,
// replaced by every later one, never cleared. Shared by the session service
// and the teleoperation stream's threads.
class SessionStore {
 public:
  // Stores the pair; an absent field is stored as absent.
  void Start(const std::optional<utils::UUID>& session_id, const std::optional<utils::UUID>& token);

  std::optional<utils::UUID> SessionId() const;
  std::optional<utils::UUID> Token() const;

  // True when `token` is present, a token is stored, and the two are the same
  // message (bytes and any unknown fields alike). An absent token never
  // matches: without a stored session nobody holds it.
  bool TokenMatches(const std::optional<utils::UUID>& token) const;

 private:
  mutable std::mutex mu_;
  std::optional<utils::UUID> session_id_;
  std::optional<utils::UUID> token_;
};

}  // namespace session
