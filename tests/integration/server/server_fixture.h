#pragma once

// The server executable online against a cloud-side peer on loopback TLS, and what its tests ask of
// it through the peer: whether it still serves, and files of the catalogue through reflection.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/empty.pb.h"
#include "grpc/reflection/v1/reflection.pb.h"
#include "peer.h"
#include "server_process.h"
#include "test_certs.h"
#include "utils/service_version.pb.h"

namespace servertest {

class OnlineTest : public ::testing::Test {
 protected:
  // A peer that presents the test server certificate.
  static cloudpeer::PeerOptions PeerOptions() {
    cloudpeer::PeerOptions opts;
    opts.server_cert = testsupport::Certs().server_cert;
    opts.server_key = testsupport::Certs().server_key;
    return opts;
  }

  // Starts the peer with `opts`, then the server with `spec`, dialling that peer.
  void StartOnline(const cloudpeer::PeerOptions& opts = PeerOptions(), testsupport::ServerSpec spec = {}) {
    auto peer = cloudpeer::CloudPeer::Start(opts);
    ASSERT_TRUE(peer.ok()) << peer.error().message();
    peer_ = std::move(*peer);
    spec.peer_target = peer_->target();
    server_ = std::make_unique<testsupport::ServerProcess>(spec);
  }

  // The process is up and answers GetVersion on `tunnel`.
  void ExpectServing(cloudpeer::PeerTunnel& tunnel, const std::string& method, const std::string& version) {
    ASSERT_TRUE(server_->Running()) << server_->Log();
    auto answer = tunnel.UnaryMsg<utils::ServiceVersion>(method, google::protobuf::Empty());
    ASSERT_TRUE(answer.ok()) << answer.error().message() << "\n" << server_->Log();
    EXPECT_EQ(answer->version(), version);
  }

  std::unique_ptr<cloudpeer::CloudPeer> peer_;
  std::unique_ptr<testsupport::ServerProcess> server_;
};

// Asks the reflection stream `call` for the file `name`, or, unless `by_file`, for the file that
// holds the symbol `name`. A request that cannot be sent is the answer's error.
inline core::Result<grpc::reflection::v1::ServerReflectionResponse> AskForFile(cloudpeer::PeerCall& call,
                                                                               bool by_file,
                                                                               const std::string& name) {
  grpc::reflection::v1::ServerReflectionRequest request;
  if (by_file) {
    request.set_file_by_filename(name);
  } else {
    request.set_file_containing_symbol(name);
  }
  if (core::Status sent = call.SendMsg(request); !sent.ok()) return sent.error();
  return call.RecvMsg<grpc::reflection::v1::ServerReflectionResponse>(std::chrono::seconds(10));
}

// The files of a reflection answer, in the order they came.
inline void ParseFiles(const grpc::reflection::v1::FileDescriptorResponse& answer,
                       std::vector<google::protobuf::FileDescriptorProto>* files) {
  for (const auto& bytes : answer.file_descriptor_proto()) {
    google::protobuf::FileDescriptorProto proto;
    ASSERT_TRUE(proto.ParseFromString(bytes));
    files->push_back(std::move(proto));
  }
}

}  // namespace servertest
