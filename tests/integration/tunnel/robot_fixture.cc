/*
 * Builds the robot side for tunnel tests: it starts a cloud peer with test TLS certificates, dials
 * it, puts the echo test service behind a reverse tunnel server, and runs Serve on its own thread.
 * Then it waits for the peer to see the tunnel. Setup errors become non-fatal test failures and
 * stop construction early, leaving later members empty, so tests check serving() first. Serve's
 * result goes to `result_` before `done_` is signalled, and WaitServe reads it only after that
 * signal.
 */
#include "robot_fixture.h"

#include <gtest/gtest.h>

#include <utility>

#include "rpc/metadata.h"
#include "test_certs.h"
#include "tunnel/grpc_transport.h"

namespace tunnel_it {

Robot::Robot(RobotOptions options)
    : service_(std::make_shared<tunnel_test::TestService>()), done_(std::make_shared<core::Event>()) {
  const auto& certs = testsupport::Certs();
  cloudpeer::PeerOptions popts;
  popts.server_cert = certs.server_cert;
  popts.server_key = certs.server_key;
  popts.accept_negotiation = options.peer_negotiates;
  auto peer = cloudpeer::CloudPeer::Start(popts);
  // An early return leaves `peer_`, `server_`, `cancel_` and `tunnel_` unset, and the destructor
  // copes with each being empty.
  if (!peer.ok()) ADD_FAILURE() << peer.error().message();
  if (!peer.ok()) return;
  peer_ = std::move(*peer);

  auto [dial_ctx, cancel_dial] = core::Context::WithTimeout(core::Context::Background(), 10s);
  auto channel = channel::DialBlocking(dial_ctx, peer_->target(), certs.ca_file, options.keepalive);
  // The 10 s limit applies only to the blocking dial; once the dial returns, that context is not
  // needed.
  cancel_dial();
  if (!channel.ok()) ADD_FAILURE() << channel.error().message();
  if (!channel.ok()) return;

  tunnel_test::SetEchoBehaviour(*service_);
  server_ = grpctunnel::NewReverseTunnelServer(grpctunnel::NewGrpcTunnelClient(*channel));
  server_->RegisterService(tunnel_test::TestServiceDesc(), rpc::Implementation::Of(service_));

  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel_ = cancel;
  // These two entries are what MetadataArrivesAsSent expects on the tunnel's request metadata.
  ctx = rpc::AppendToOutgoingContext(ctx, {{"hostname", {kHostname}}, {"services", {kServices}}});
  thread_ = core::Thread([this, ctx = ctx] {
    result_ = server_->Serve(ctx);
    done_->Notify();
  });
  tunnel_ = peer_->WaitForTunnel("test.Echo", 10s);
  if (!tunnel_) ADD_FAILURE() << "no tunnel came";
}

Robot::~Robot() {
  // Cancelling first makes Serve return so the thread can be stopped. The server is then released
  // before the peer shuts down.
  if (cancel_) cancel_();
  thread_.Stop();
  server_.reset();
  if (peer_) peer_->Shutdown();
}

std::optional<grpctunnel::ReverseTunnelServer::ServeResult> Robot::WaitServe(std::chrono::seconds timeout) {
  // On timeout this returns nullopt, with Serve still running.
  if (!done_->WaitFor(timeout)) return std::nullopt;
  return result_;
}

}  // namespace tunnel_it
