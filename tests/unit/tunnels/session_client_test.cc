// The session-management client: made on demand, kept once made, retried after a failure.

#include "session/session_client.h"

#include <grpcpp/create_channel.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "log_capture.h"
#include "test_certs.h"

namespace {

using teleop_test::Logs;

int CountStartingWith(const std::string& prefix) {
  int n = 0;
  // rfind with position 0 only matches at the start, so this counts ERROR lines whose message
  // begins with prefix.
  for (const auto& line : Logs::Lines()) n += line.level == "ERROR" && line.message.rfind(prefix, 0) == 0;
  return n;
}

TEST(SessionClientProvider, AFailedCreationIsRetriedAtTheNextDemand) {
  Logs::Clear();
  const std::string ca = testsupport::Certs().dir + "/session-client-ca.pem";
  // With the CA file removed, creation fails before the channel factory is called.
  std::filesystem::remove(ca);
  int channels = 0;
  bool channel_fails = false;
  session::SessionClientProvider::Options options;
  options.target = "127.0.0.1:1";
  options.ca_file = ca;
  // The factory counts calls and can return null on demand, standing for a channel that fails to
  // be made.
  options.new_channel =
      [&](const std::string& target,
          const std::shared_ptr<grpc::ChannelCredentials>& creds) -> std::shared_ptr<grpc::Channel> {
    ++channels;
    if (channel_fails) return nullptr;
    return grpc::CreateChannel(target, creds);
  };
  session::SessionClientProvider provider(options);

  // Each Get retries creation and logs again, so two calls give two certificate errors.
  EXPECT_EQ(provider.Get(), nullptr);  // no CA bundle yet
  EXPECT_EQ(provider.Get(), nullptr);
  EXPECT_EQ(CountStartingWith("net.crt err: "), 2);
  EXPECT_EQ(channels, 0);

  std::filesystem::copy_file(testsupport::Certs().ca_file, ca);
  channel_fails = true;
  // Now the certificate loads and the factory is reached, but its null channel gives a Connect
  // error and still no client.
  EXPECT_EQ(provider.Get(), nullptr);
  EXPECT_EQ(CountStartingWith("net.Connect err: "), 1);

  channel_fails = false;
  auto client = provider.Get();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(provider.Get(), client);  // kept: one client and channel for every stream
  // Two factory calls in all: the failing one and the one that succeeded; later Gets reuse the
  // kept client.
  EXPECT_EQ(channels, 2);
  std::filesystem::remove(ca);
  // Removing the CA file no longer matters once a client is kept.
  EXPECT_EQ(provider.Get(), client);
}

}  // namespace
