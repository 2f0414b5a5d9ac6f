#pragma once

#include <grpcpp/channel.h>
#include <grpcpp/security/credentials.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bindings/session_manage_client.h"
#include "core/status.h"

namespace session {

// The process-wide client of the cloud's session-management service, made on first demand. A
// failed creation (unreadable CA bundle, unusable target) is logged and tried again at the next
// demand, so a bundle that appears later is picked up without a restart.
class SessionClientProvider {
 public:
  struct Options {
    std::string target;   // SessionServer.Addr.Url
    std::string ca_file;  // trust roots
    // Makes the channel, without connecting; nullptr when it cannot be made.
    std::function<std::shared_ptr<grpc::Channel>(const std::string& target,
                                                 const std::shared_ptr<grpc::ChannelCredentials>&)>
        new_channel;  // default: channel::NewChannel with keepalive 5 s / 1 s
  };

  explicit SessionClientProvider(Options options);

  // The client, or nullptr when it cannot be made now ("net.crt err: %v" or "net.Connect err: %v").
  // Concurrent callers wait for one creation; once made, the client is kept and shared.
  std::shared_ptr<cloud::SessionManageServiceClient> Get();

 private:
  const Options options_;
  std::mutex mu_;
  std::shared_ptr<cloud::SessionManageServiceClient> client_;
};

// The provider on the configured endpoint and CA bundle.
std::shared_ptr<SessionClientProvider> NewSessionClientProvider();

}  // namespace session
