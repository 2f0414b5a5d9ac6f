#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/session_manage.grpc.pb.h"

namespace cloudpeer {

// The cloud's session-management service as far as the robot uses it: the
// session-state stream. What it answers each heart beat with is scripted.
class SessionManageFake final : public session_manage::SessionManageService::Service {
 public:
  enum class Mode {
    kActive,    // every heart beat answered with active = true
    kInactive,  // every heart beat answered with active = false
    kError,     // the stream ends with an error at the first heart beat
  };

  void SetMode(Mode mode);
  // Heart beats received so far, on every stream.
  std::vector<session_manage::UpdateSessionStateReq> Received() const;
  // Waits until `count` heart beats have come in; false on timeout.
  bool WaitForBeats(std::size_t count, std::chrono::milliseconds timeout) const;

  grpc::Status UpdateSessionState(
      grpc::ServerContext* ctx,
      grpc::ServerReaderWriter<session_manage::UpdateSessionStateResp, session_manage::UpdateSessionStateReq>*
          stream) override;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Mode mode_ = Mode::kActive;
  std::vector<session_manage::UpdateSessionStateReq> received_;
};

// "active", "inactive" or "error"; false for anything else.
bool ParseSessionMode(const std::string& text, SessionManageFake::Mode* mode);

}  // namespace cloudpeer
