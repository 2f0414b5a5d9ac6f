/*
 * Starts a CloudPeer serving a scripted SessionManageFake over TLS with the test certificates, and
 * dials it. For each fake mode the test opens a fresh UpdateSessionState stream with its own 10 s
 * deadline and sends one beat. It then checks either the reply's active flag or, in the error
 * mode, an unavailable error. Afterwards the fake must have recorded every beat, the last one
 * carrying the robot id. A second test parses mode names.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "bindings/session_manage_client.h"
#include "channel/channel.h"
#include "peer.h"
#include "session_manage.h"
#include "test_certs.h"

namespace {

using namespace std::chrono_literals;
using cloudpeer::SessionManageFake;
using core::Context;

TEST(PeerSessionManage, HeartBeatsAreAnsweredAsScripted) {
  SessionManageFake fake;
  cloudpeer::PeerOptions opts;
  opts.server_cert = testsupport::Certs().server_cert;
  opts.server_key = testsupport::Certs().server_key;
  // The fake is declared before the peer, so it is destroyed after it.
  opts.services.push_back(&fake);
  auto peer = cloudpeer::CloudPeer::Start(opts);
  ASSERT_TRUE(peer.ok()) << peer.error().message();

  auto ch = channel::DialBlocking(Context::Background(), (*peer)->target(), testsupport::Certs().ca_file,
                                  channel::Keepalive{5s, 1s});
  ASSERT_TRUE(ch.ok()) << ch.error().message();
  auto client = cloud::NewSessionManageServiceClient(*ch);

  session_manage::UpdateSessionStateReq beat;
  beat.mutable_robotid()->set_uuid(std::string(16, '\x01'));

  struct Case {
    SessionManageFake::Mode mode;
    bool ok;
    bool active;
  };
  const Case cases[] = {
      {SessionManageFake::Mode::kActive, true, true},
      {SessionManageFake::Mode::kInactive, true, false},
      {SessionManageFake::Mode::kError, false, false},
  };
  // Counts every beat sent, including the one in the error case, for the wait at the end.
  std::size_t sent = 0;
  for (const auto& c : cases) {
    fake.SetMode(c.mode);
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 10s);
    auto stream = client->UpdateSessionState(ctx);
    ASSERT_TRUE(stream.ok());
    ASSERT_TRUE((*stream)->Send(beat).ok());
    ++sent;
    auto resp = (*stream)->Recv();
    EXPECT_EQ(resp.ok(), c.ok);
    if (resp.ok()) {
      EXPECT_EQ(resp->active(), c.active);
    } else {
      EXPECT_EQ(resp.error().code(), core::Code::kUnavailable);
    }
  }
  // Waits up to 5 s for the fake to hold all three beats, since its record may lag the replies.
  ASSERT_TRUE(fake.WaitForBeats(sent, 5s));
  EXPECT_EQ(fake.Received().back().robotid().uuid(), std::string(16, '\x01'));
}

TEST(PeerSessionManage, ModesParse) {
  SessionManageFake::Mode mode;
  EXPECT_TRUE(cloudpeer::ParseSessionMode("inactive", &mode));
  EXPECT_EQ(mode, SessionManageFake::Mode::kInactive);
  // The parse is case-sensitive: "Active" is refused.
  EXPECT_FALSE(cloudpeer::ParseSessionMode("Active", &mode));
}

}  // namespace
