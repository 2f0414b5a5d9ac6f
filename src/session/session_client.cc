/*
 * Builds the session-management client lazily. NewSessionClientProvider reads the endpoint and the
 * CA file setting once, and Get creates the TLS channel and the client under a mutex on the first
 * success, keeping the result for every later caller.
 */
#include "session/session_client.h"

#include <chrono>
#include <utility>

#include "channel/channel.h"
#include "conf/conf.h"
#include "log/log.h"
#include "settings/settings.h"

namespace session {

namespace {

std::shared_ptr<grpc::Channel> NewKeepaliveChannel(const std::string& target,
                                                   const std::shared_ptr<grpc::ChannelCredentials>& creds) {
  using std::chrono::seconds;
  return channel::NewChannel(target, creds, channel::Keepalive{seconds(5), seconds(1)});
}

}  // namespace

SessionClientProvider::SessionClientProvider(Options options)
    : options_([&] {
        // The default is filled in here, before the move, because options_ is const and cannot be
        // changed after construction.
        if (!options.new_channel) options.new_channel = NewKeepaliveChannel;
        return std::move(options);
      }()) {}

std::shared_ptr<cloud::SessionManageServiceClient> SessionClientProvider::Get() {
  // The lock is held through creation, so a second caller waits and then returns the first
  // caller's client. After a failure client_ stays null and the next call reads the CA file again.
  std::lock_guard lock(mu_);
  if (client_) return client_;
  auto creds = channel::TlsCredentialsFromCaFile(options_.ca_file);
  if (!creds.ok()) {
    log::Errorf("net.crt err: %v", creds.error());
    return nullptr;
  }
  std::shared_ptr<grpc::Channel> conn = options_.new_channel(options_.target, *creds);
  if (!conn) {
    log::Errorf("net.Connect err: %v", core::Error::Plain("cannot create a channel to " + options_.target));
    return nullptr;
  }
  client_ = cloud::NewSessionManageServiceClient(std::move(conn));
  return client_;
}

std::shared_ptr<SessionClientProvider> NewSessionClientProvider() {
  SessionClientProvider::Options options;
  options.target = conf::Conf().EnvsConfig.SessionServer.Addr.Url;
  options.ca_file = settings::Value(settings::kCaFile);
  return std::make_shared<SessionClientProvider>(std::move(options));
}

}  // namespace session
