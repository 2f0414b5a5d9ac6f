/*
 * Scripts the robot's session-state stream. Each heart beat read on any stream is logged under
 * mu_, which wakes WaitForBeats, and is then answered according to the mode in force at that
 * moment, so SetMode takes effect from the next beat. ParseSessionMode maps a word to a mode and
 * leaves *mode untouched when it returns false.
 */
#include "session_manage.h"

namespace cloudpeer {

void SessionManageFake::SetMode(Mode mode) {
  std::lock_guard lock(mu_);
  mode_ = mode;
}

std::vector<session_manage::UpdateSessionStateReq> SessionManageFake::Received() const {
  std::lock_guard lock(mu_);
  return received_;
}

bool SessionManageFake::WaitForBeats(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

grpc::Status SessionManageFake::UpdateSessionState(
    grpc::ServerContext*,
    grpc::ServerReaderWriter<session_manage::UpdateSessionStateResp, session_manage::UpdateSessionStateReq>*
        stream) {
  session_manage::UpdateSessionStateReq req;
  while (stream->Read(&req)) {
    Mode mode;
    {
      std::lock_guard lock(mu_);
      // The beat is logged and waiters are woken before the mode is checked, so a beat that ends
      // the stream in error mode still counts for WaitForBeats.
      received_.push_back(req);
      mode = mode_;
      cv_.notify_all();
    }
    if (mode == Mode::kError) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "session state unavailable");
    session_manage::UpdateSessionStateResp resp;
    resp.set_active(mode == Mode::kActive);
    // A failed write means the other end has gone; the loop stops and the stream still ends with
    // OK.
    if (!stream->Write(resp)) break;
  }
  return grpc::Status::OK;
}

bool ParseSessionMode(const std::string& text, SessionManageFake::Mode* mode) {
  if (text == "active") {
    *mode = SessionManageFake::Mode::kActive;
  } else if (text == "inactive") {
    *mode = SessionManageFake::Mode::kInactive;
  } else if (text == "error") {
    *mode = SessionManageFake::Mode::kError;
  } else {
    return false;
  }
  return true;
}

}  // namespace cloudpeer
