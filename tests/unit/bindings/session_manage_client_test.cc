// The session-management client against a gRPC server on the loopback interface.

#include "bindings/session_manage_client.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "cloud/session_manage.grpc.pb.h"
#include "rpc/errors.h"

namespace {

using namespace std::chrono_literals;
using core::Context;

// A gRPC session-management service for the client tests. OpenSession echoes the hostname metadata
// back in the device id, so a test can see that outgoing metadata arrived. UpdateSessionState
// answers, fails or waits, depending on each request's errorcode.
class FakeSessionManage : public session_manage::SessionManageService::Service {
 public:
  grpc::Status OpenSession(grpc::ServerContext* ctx, const session_manage::OpenSessionReq* req,
                           session_manage::OpenSessionResp* resp) override {
    // With no hostname entry the host is empty. For example, client id "c" with hostname "robot-1"
    // gives "c@robot-1", and with none it gives "c@".
    auto it = ctx->client_metadata().find("hostname");
    const std::string host =
        it == ctx->client_metadata().end() ? "" : std::string(it->second.data(), it->second.size());
    resp->set_deviceid(req->clientid() + "@" + host);
    return grpc::Status::OK;
  }

  // Answers each request with active = isClient; errorcode 99 ends the call
  // with FAILED_PRECONDITION, errorcode 7 makes it wait for the client's end.
  grpc::Status UpdateSessionState(
      grpc::ServerContext* ctx,
      grpc::ServerReaderWriter<session_manage::UpdateSessionStateResp, session_manage::UpdateSessionStateReq>*
          stream) override {
    session_manage::UpdateSessionStateReq req;
    // The loop ends when the client half-closes, and the call then returns OK, which the client
    // sees as end of stream.
    while (stream->Read(&req)) {
      if (req.errorcode() == 99) return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "bad");
      // Polls once a millisecond until the client cancels or its deadline passes. The status
      // returned here is never what the client reports; its own context error is.
      if (req.errorcode() == 7) {
        while (!ctx->IsCancelled()) std::this_thread::sleep_for(1ms);
        return grpc::Status::CANCELLED;
      }
      session_manage::UpdateSessionStateResp resp;
      resp.set_active(req.isclient());
      stream->Write(resp);
    }
    return grpc::Status::OK;
  }
};

// Starts a real gRPC server on the loopback interface for each test and builds the client under
// test over an insecure channel to it.
class SessionClient : public testing::Test {
 protected:
  void SetUp() override {
    grpc::ServerBuilder builder;
    int port = 0;
    // Port 0 lets the system choose a free port. BuildAndStart writes the chosen port into port,
    // and a value above zero shows the bind worked.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&service_);
    server_ = builder.BuildAndStart();
    ASSERT_NE(server_, nullptr);
    ASSERT_GT(port, 0);
    client_ = cloud::NewSessionManageServiceClient(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
  }
  // The one-second deadline cancels any call still open, such as a stream left waiting, so
  // shutdown cannot hang.
  void TearDown() override { server_->Shutdown(std::chrono::system_clock::now() + 1s); }

  session_manage::UpdateSessionStateReq Req(bool is_client, int errorcode = 0) {
    session_manage::UpdateSessionStateReq r;
    r.set_isclient(is_client);
    r.set_errorcode(errorcode);
    return r;
  }

  FakeSessionManage service_;
  std::unique_ptr<grpc::Server> server_;
  std::unique_ptr<cloud::SessionManageServiceClient> client_;
};

TEST_F(SessionClient, UnaryCallsCarryTheOutgoingMetadata) {
  // The hostname entry added to the context must travel as gRPC metadata for the fake to echo it.
  auto ctx = rpc::AppendToOutgoingContext(Context::Background(), {{"hostname", {"robot-1"}}});
  session_manage::OpenSessionReq req;
  req.set_clientid("c");
  auto resp = client_->OpenSession(ctx, req);
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(resp->deviceid(), "c@robot-1");

  // A context cancelled before the call fails it with kCanceled and the text "context canceled".
  auto [cancelled, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto failed = client_->OpenSession(cancelled, req);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code(), core::Code::kCanceled);
  EXPECT_EQ(failed.error().message(), "context canceled");

  // The fake does not override ListSession, so the generated base service answers UNIMPLEMENTED,
  // which the client maps to kUnimplemented.
  auto unimplemented = client_->ListSession(Context::Background(), {});
  ASSERT_FALSE(unimplemented.ok());
  EXPECT_EQ(unimplemented.error().code(), core::Code::kUnimplemented);
}

TEST_F(SessionClient, UpdateSessionStateStream) {
  auto stream = client_->UpdateSessionState(Context::Background());
  ASSERT_TRUE(stream.ok());
  auto& s = **stream;
  // Both requests are sent before any reply is read. Replies come back in order, with active equal
  // to isclient: true, then false.
  ASSERT_TRUE(s.Send(Req(true)).ok());
  ASSERT_TRUE(s.Send(Req(false)).ok());
  EXPECT_TRUE(s.Recv()->active());
  EXPECT_FALSE(s.Recv()->active());
  // After CloseSend the server's read loop ends and returns OK, so Recv gives EndOfStream, and
  // keeps giving it on later calls.
  ASSERT_TRUE(s.CloseSend().ok());
  EXPECT_TRUE(s.Recv().error().Is(rpc::EndOfStream()));
  EXPECT_TRUE(s.Recv().error().Is(rpc::EndOfStream()));  // and stays so

  auto failing = client_->UpdateSessionState(Context::Background());
  ASSERT_TRUE(failing.ok());
  // Errorcode 99 makes the server fail the call. Its code becomes kFailedPrecondition and its
  // message "bad" passes through unchanged.
  ASSERT_TRUE((*failing)->Send(Req(true, 99)).ok());
  auto err = (*failing)->Recv();
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().code(), core::Code::kFailedPrecondition);
  EXPECT_EQ(err.error().message(), "bad");
}

TEST_F(SessionClient, TheCallContextEndsTheStream) {
  struct Case {
    bool deadline;
    core::Code code;
    const char* text;
  };
  // Cancelling gives kCanceled. A two-second timeout that runs out while the server waits gives
  // kDeadlineExceeded. Each has its own message text.
  for (const Case& c : {Case{false, core::Code::kCanceled, "context canceled"},
                        Case{true, core::Code::kDeadlineExceeded, "context deadline exceeded"}}) {
    auto [ctx, cancel] = c.deadline ? Context::WithTimeout(Context::Background(), 2s)
                                    : Context::WithCancel(Context::Background());
    auto stream = client_->UpdateSessionState(ctx);
    ASSERT_TRUE(stream.ok());
    ASSERT_TRUE((*stream)->Send(Req(true)).ok());
    // One normal round trip first, so the stream is known to work before the server is told to
    // wait.
    EXPECT_TRUE((*stream)->Recv()->active());
    ASSERT_TRUE((*stream)->Send(Req(true, 7)).ok());  // the server now waits
    if (!c.deadline) cancel();
    auto got = (*stream)->Recv();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().code(), c.code);
    EXPECT_EQ(got.error().message(), c.text);
    // Once the context has ended the stream, sending on it fails as well.
    EXPECT_FALSE((*stream)->Send(Req(true)).ok());
  }
}

TEST(SessionClientWithoutServer, CallsFailWithAConnectionError) {
  // Nothing listens on port 1 of the loopback interface.
  auto client = cloud::NewSessionManageServiceClient(
      grpc::CreateChannel("127.0.0.1:1", grpc::InsecureChannelCredentials()));
  // The five-second timeout only bounds the test. The refused connection must surface as
  // kUnavailable before it runs out, not as a deadline error.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 5s);
  auto resp = client->OpenSession(ctx, {});
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().code(), core::Code::kUnavailable);
}

}  // namespace
