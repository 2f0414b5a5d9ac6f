#pragma once

// The whole system for one test: the simulated arm on the test's loopback DDS domain, the cloud-side
// peer with the session-management service, the server executable online against it with a run
// configuration of short intervals, and an operator with a started session.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "dds_env.h"
#include "operator.h"
#include "peer.h"
#include "server_process.h"
#include "session_manage.h"
#include "sim_arm.h"
#include "test_certs.h"

namespace teleop_e2e {

using namespace std::chrono_literals;
namespace names = sim_arm::names;

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    domain_ = dds_env::RequireLoopbackDomain();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(StartArm());
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    config_ = std::filesystem::temp_directory_path() / (dds_env::Unique("armctl-e2e") + ".yaml");
    std::ofstream(config_) << "Server:\n  RunMode: debug\n  AllowDelay: 200\n  Topics:\n"
                           << "    - /exception_handle\n    - /robot/arm_states\n"
                           << "    - /robot/joint_states_control\n    - /force_sensor/wrench\n"
                           << "  SendStateDataInterval: 50\n  SessionHeartbeatInterval: 1\n"
                           << "  HeartNotRecvAllow: 3\n  SendMainArmJointInterval: 20\n"
                           << "  LowerHook: 11\n  PutAwayHook: 22\n  StartRotate: 33\n  StopRotate: 44\n";
    testsupport::ServerSpec spec;
    spec.peer_target = peer_->target();
    spec.config = config_.string();
    spec.env = ServerEnv();
    server_ = std::make_unique<testsupport::ServerProcess>(spec);
    op_ = std::make_unique<armop::Operator>(*peer_);
    ASSERT_TRUE(op_->StartSession().ok()) << server_->Log();
  }
  void TearDown() override {
    if (HasFailure() && server_) std::cerr << "server log:\n" << server_->Log();
    op_.reset();
    server_.reset();
    peer_.reset();
    arm_.reset();
    std::filesystem::remove(config_);
  }

  // Further environment of the server.
  virtual std::map<std::string, std::string> ServerEnv() { return {}; }

  void StartArm() {
    sim_arm::Options options;
    options.domain_id = domain_;
    options.state_interval = 0ms;  // state samples only when a test publishes them
    auto arm = sim_arm::SimArm::Start(options);
    ASSERT_TRUE(arm.ok()) << arm.error().message();
    arm_ = std::move(*arm);
  }
  void StartPeer(const std::string& listen = "127.0.0.1:0") {
    cloudpeer::PeerOptions options;
    options.listen_address = listen;
    options.server_cert = testsupport::Certs().server_cert;
    options.server_key = testsupport::Certs().server_key;
    options.services = {&sessions_};
    auto peer = cloudpeer::CloudPeer::Start(options);
    ASSERT_TRUE(peer.ok()) << peer.error().message();
    peer_ = std::move(*peer);
  }

  // Opens the stream and waits for its first push.
  void Open() {
    ASSERT_TRUE(op_->OpenStream().ok());
    auto first = op_->NextPush(20s);
    ASSERT_TRUE(first.ok()) << first.error().message();
  }

  static arm_control::ArmTele Ack(const core::Result<arm_control::ArmTele>& reply) {
    EXPECT_TRUE(reply.ok()) << reply.error().message();
    return reply.ok() ? *reply : arm_control::ArmTele();
  }

  std::uint32_t domain_ = 0;
  cloudpeer::SessionManageFake sessions_;
  std::unique_ptr<sim_arm::SimArm> arm_;
  std::unique_ptr<cloudpeer::CloudPeer> peer_;
  std::filesystem::path config_;
  std::unique_ptr<testsupport::ServerProcess> server_;
  std::unique_ptr<armop::Operator> op_;
};

}  // namespace teleop_e2e
