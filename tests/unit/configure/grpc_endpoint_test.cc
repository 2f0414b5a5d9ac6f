/*
 * Checks how GrpcEndpoint builds channels. A secure endpoint loads trust roots from the file named
 * by ARMCTL_CA_FILE and reports each failure in reading it; a plaintext endpoint ignores that
 * setting. The keepalive variant returns a channel already connected to a live local server. The
 * fixture unsets the variable after each test so that no setting carries into the next one.
 */
#include "configure/grpc_endpoint.h"

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

namespace configure {
namespace {

class Endpoint : public ::testing::Test {
 protected:
  // Runs after every test, including failed ones.
  void TearDown() override { unsetenv("ARMCTL_CA_FILE"); }
};

TEST_F(Endpoint, TrustRootsFromTheCaSetting) {
  struct Case {
    std::string ca_file;
    std::string error;  // empty: credentials load
  };
  const std::string fixtures = ARMCTL_FIXTURES;
  // A valid bundle loads. A missing file, a directory and a file with no certificates, here the
  // test's own source, each give "unable to load ca-certificates" followed by the cause.
  const std::vector<Case> cases = {
      {fixtures + "/test_root.pem", ""},
      {"/nonexistent/ca.crt",
       "unable to load ca-certificates: open /nonexistent/ca.crt: no such file or directory"},
      {fixtures, "unable to load ca-certificates: read " + fixtures + ": is a directory"},
      {fixtures + "/../grpc_endpoint_test.cc",
       "unable to load ca-certificates: credentials: failed to append certificates from " + fixtures + "/../grpc_endpoint_test.cc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ca_file);
    // The last argument 1 overwrites the value set by the previous case.
    setenv("ARMCTL_CA_FILE", c.ca_file.c_str(), 1);
    auto secure = GrpcEndpoint{"127.0.0.1:1", true}.GetGrpcConnection();
    if (c.error.empty()) {
      ASSERT_TRUE(secure.ok()) << secure.error().message();
      EXPECT_NE(*secure, nullptr);
    } else {
      ASSERT_FALSE(secure.ok());
      EXPECT_EQ(secure.error().message(), c.error);
    }
    // A plaintext endpoint never reads the bundle.
    EXPECT_TRUE((GrpcEndpoint{"127.0.0.1:1", false}.GetGrpcConnection().ok()));
  }
}

TEST_F(Endpoint, KeepaliveConnectionIsReadyWhenItReturns) {
  int port = 0;
  grpc::CallbackGenericService unimplemented;  // a server needs at least one service
  grpc::ServerBuilder builder;
  builder.RegisterCallbackGenericService(&unimplemented);
  // Port 0 asks the system for a free port; the chosen port is written to port when the server
  // starts.
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  ASSERT_NE(server, nullptr);
  ASSERT_NE(port, 0);

  auto channel = GrpcEndpoint{"127.0.0.1:" + std::to_string(port), false}.GetGrpcConnectionWithKeepalive();
  ASSERT_TRUE(channel.ok()) << channel.error().message();
  // GetState(false) does not start a connection, so READY shows the channel was already connected
  // when GetGrpcConnectionWithKeepalive returned.
  EXPECT_EQ((*channel)->GetState(false), GRPC_CHANNEL_READY);
  server->Shutdown();
}

}  // namespace
}  // namespace configure
