#include "channel/dial_warnings.h"

#include <grpcpp/generic/generic_stub.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <utility>

#include "log/log.h"

namespace channel {
namespace {

// Call credentials that refuse the call. gRPC asks them only once the call has a connection to go
// out on, so a call that carries them never reaches the peer: if the channel has just become
// ready, the call fails here and says so through `asked`.
class RefuseCall final : public grpc::MetadataCredentialsPlugin {
 public:
  explicit RefuseCall(std::shared_ptr<std::atomic<bool>> asked) : asked_(std::move(asked)) {}
  bool IsBlocking() const override { return false; }
  const char* GetType() const override { return "refuse-call"; }
  grpc::Status GetMetadata(grpc::string_ref, grpc::string_ref, const grpc::AuthContext&,
                           std::multimap<grpc::string, grpc::string>*) override {
    asked_->store(true);
    return grpc::Status(grpc::StatusCode::CANCELLED, "not sent");
  }

 private:
  std::shared_ptr<std::atomic<bool>> asked_;
};

std::string_view StateName(grpc_connectivity_state state) {
  switch (state) {
    case GRPC_CHANNEL_IDLE:
      return "IDLE";
    case GRPC_CHANNEL_CONNECTING:
      return "CONNECTING";
    case GRPC_CHANNEL_READY:
      return "READY";
    case GRPC_CHANNEL_TRANSIENT_FAILURE:
      return "TRANSIENT_FAILURE";
    case GRPC_CHANNEL_SHUTDOWN:
      return "SHUTDOWN";
  }
  return "UNKNOWN";
}

}  // namespace

std::string LastFailure(grpc::Channel& ch, grpc_connectivity_state state) {
  // Only in TRANSIENT_FAILURE does a call that may not wait for the connection fail at once, with
  // the last connection error in its status; in any other state it would only wait.
  if (state != GRPC_CHANNEL_TRANSIENT_FAILURE) return {};
  auto asked = std::make_shared<std::atomic<bool>>(false);
  grpc::ClientContext ctx;
  ctx.set_wait_for_ready(false);
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(1));
  ctx.set_credentials(grpc::MetadataCredentialsFromPlugin(std::make_unique<RefuseCall>(asked)));
  grpc::GenericStub stub(ch.shared_from_this());
  grpc::Slice empty;
  const grpc::ByteBuffer request(&empty, 1);
  grpc::ByteBuffer response;
  std::promise<grpc::Status> done;
  stub.UnaryCall(&ctx, "/channel.DialWarnings/LastFailure", grpc::StubOptions(), &request, &response,
                 [&done](grpc::Status status) { done.set_value(std::move(status)); });
  const grpc::Status status = done.get_future().get();
  if (asked->load() || status.error_code() != grpc::StatusCode::UNAVAILABLE) return {};
  return status.error_message();
}

DialWarnings::DialWarnings(std::string what, DialTiming timing) : what_(std::move(what)), timing_(timing) {}

DialWarnings& DialWarnings::Of(std::string_view what) {
  static std::mutex mu;
  // Never destroyed: dials on other threads may still use an entry while the process ends.
  static auto* named = new std::map<std::string, DialWarnings, std::less<>>();
  std::lock_guard lock(mu);
  auto it = named->find(what);
  if (it == named->end()) it = named->try_emplace(std::string(what), std::string(what)).first;
  return it->second;
}

bool DialWarnings::Due(core::Clock::time_point dial_start, core::Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (now - dial_start < timing_.first) return false;
  if (last_ && now - *last_ < timing_.every) return false;
  last_ = now;
  return true;
}

void DialWarnings::SetOrigin(std::string origin) {
  std::lock_guard lock(mu_);
  origin_ = std::move(origin);
}

void DialWarnings::NotReady(grpc::Channel& ch, grpc_connectivity_state state, std::string_view target,
                            core::Clock::time_point dial_start) {
  const core::Clock::time_point now = core::Clock::now();
  if (!Due(dial_start, now)) return;
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - dial_start).count();
  if (target.empty()) {
    std::string origin;
    {
      std::lock_guard lock(mu_);
      origin = origin_;
    }
    if (origin.empty()) {
      log::Warnf("%s not connected after %ds: no endpoint is configured", what_, waited);
    } else {
      log::Warnf("%s not connected after %ds: no endpoint is configured (%s is empty)", what_, waited,
                 origin);
    }
    return;
  }
  const std::string failure = LastFailure(ch, state);
  if (failure.empty()) {
    log::Warnf("%s not connected to %s after %ds (%s)", what_, target, waited, StateName(state));
  } else {
    log::Warnf("%s not connected to %s after %ds (%s): %s", what_, target, waited, StateName(state), failure);
  }
}

}  // namespace channel
