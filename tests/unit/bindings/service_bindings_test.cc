// The arm-control and session services served over the tunnel.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "bindings/arm_control_service.h"
#include "bindings/session_manage_service.h"
#include "rpc/errors.h"
#include "tunnel_harness.h"

namespace {

using namespace tunnel_test;
using Frames = std::vector<std::string>;

// Echoes each ArmTele with req_header.count raised by one and records the method name from the
// stream context. The peer's half close (EndOfStream) ends the call with OK; any other receive or
// send error is returned as the call's status.
class TeleEcho : public cloud::UnimplementedArmControlStreamServerServer {
 public:
  core::Status ArmTeleStream(cloud::ArmControlStreamServer_ArmTeleStreamServer& stream) override {
    // value_or("") leaves the name empty when the context carries no method.
    method = rpc::Method(stream.Context()).value_or("");
    for (;;) {
      auto msg = stream.Recv();
      if (!msg.ok()) return msg.error().Is(rpc::EndOfStream()) ? core::Status() : core::Status(msg.error());
      msg->mutable_req_header()->set_count(msg->req_header().count() + 1);
      if (core::Status st = stream.Send(*msg); !st.ok()) return st;
    }
  }
  std::string method;
};

// Keeps every request that decoded, under mu, so the test thread can read them after the calls
// end.
class SessionRecorder : public cloud::UnimplementedArmControlSessionServerServiceServer {
 public:
  core::Result<google::protobuf::Empty> StartArmControlSessionWithToken(
      const core::ContextPtr&, const session_manage::StartArmControlSessionWithTokenReq& req) override {
    std::lock_guard lock(mu);
    starts.push_back(req);
    return google::protobuf::Empty();
  }
  std::mutex mu;
  std::vector<session_manage::StartArmControlSessionWithTokenReq> starts;
};

// With the harness's own test service off, the server holds only what each test registers. That is
// why GetServiceInfo below finds exactly two services.
Harness::Options NoTestService() {
  Harness::Options opts;
  opts.register_test_service = false;
  return opts;
}

arm_control::ArmTele Tele(std::int64_t count) {
  arm_control::ArmTele t;
  t.mutable_req_header()->set_count(count);
  // Control type 1 is set so the message has a field besides the header.
  t.set_control_type(arm_control::ControlType(1));
  return t;
}

// Runs once with and once without the leading slash. Both forms must reach the same
// implementation, which sees the name without the slash.
TEST(ArmControlStreamServer, EveryMessageOfTheImplementationReachesThePeer) {
  for (const char* path : {"/arm_control.ArmControlStreamServer/ArmTeleStream",
                           "arm_control.ArmControlStreamServer/ArmTeleStream"}) {
    Harness h(NoTestService());
    auto impl = std::make_shared<TeleEcho>();
    cloud::RegisterArmControlStreamServerServer(h.server(), impl);
    h.Start();
    h.Send(NewStream(1, path, 1));
    // Counts 0, 10 and 20 go out; each comes back one higher, giving 1, 11 and 21.
    for (int i = 0; i < 3; ++i) h.Send(Message(1, Tele(10 * i)));
    h.Send(HalfClose(1));
    std::vector<std::int64_t> counts;
    for (;;) {
      auto f = h.Next(1);
      ASSERT_TRUE(f.has_value());
      // A close with no status is the OK ending. Frames that are neither a close nor a response
      // message, such as headers, are skipped.
      if (f->has_close_stream()) {
        EXPECT_FALSE(f->close_stream().has_status());
        break;
      }
      if (!f->has_response_message()) continue;
      arm_control::ArmTele t;
      ASSERT_TRUE(t.ParseFromString(f->response_message().data()));
      counts.push_back(t.req_header().count());
    }
    EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 11, 21})) << path;
    EXPECT_EQ(impl->method, "arm_control.ArmControlStreamServer/ArmTeleStream");
  }
}

TEST(ArmControlStreamServer, UnimplementedDefaults) {
  Harness h(NoTestService());
  cloud::RegisterArmControlStreamServerServer(
      h.server(), std::make_shared<cloud::UnimplementedArmControlStreamServerServer>());
  h.Start();
  // GetVersion is unary and ArmTeleStream streams both ways. Each should close UNIMPLEMENTED
  // naming its method, with headers first and no message.
  h.Send(NewStream(1, "/arm_control.ArmControlStreamServer/GetVersion", 1));
  h.Send(Envelope(1, 0, ""));
  h.Send(HalfClose(1));
  EXPECT_EQ(h.UntilClose(1, true),
            (Frames{"headers{}", "close UNIMPLEMENTED \"method GetVersion not implemented\" trailers{}"}));
  // No payload is sent on stream 2, so the close comes without the stream method reading anything.
  h.Send(NewStream(2, "/arm_control.ArmControlStreamServer/ArmTeleStream", 1));
  EXPECT_EQ(h.UntilClose(2, true),
            (Frames{"headers{}", "close UNIMPLEMENTED \"method ArmTeleStream not implemented\" trailers{}"}));
}

TEST(ArmControlSessionServerService, RequestsReachTheImplementationOnlyWhenTheyDecode) {
  Harness h(NoTestService());
  auto impl = std::make_shared<SessionRecorder>();
  cloud::RegisterArmControlSessionServerServiceServer(h.server(), impl);
  h.Start();
  const std::string start = "/session_manage.ArmControlSessionServerService/StartArmControlSessionWithToken";
  // An empty payload is a request with nothing set.
  h.Send(NewStream(1, start, 1));
  h.Send(Envelope(1, 0, ""));
  h.Send(HalfClose(1));
  // The implementation's Empty reply appears as one message frame before the OK close.
  EXPECT_EQ(h.UntilClose(1, true), (Frames{"headers{}", "message 0 0", "close OK trailers{}"}));
  // Not a valid encoding: an error status, and the implementation is not called.
  h.Send(NewStream(2, start, 0));
  h.Send(Envelope(2, 2, "\x0a\x05"));
  h.Send(HalfClose(2));
  EXPECT_EQ(
      h.UntilClose(2, true),
      (Frames{"headers{}", "close UNKNOWN \"proto: cannot parse invalid wire-format data\" trailers{}"}));
  h.Send(NewStream(3, "/session_manage.ArmControlSessionServerService/StopArmControlSessionWithToken", 1));
  h.Send(Envelope(3, 0, ""));
  h.Send(HalfClose(3));
  EXPECT_EQ(
      h.UntilClose(3, true),
      (Frames{"headers{}",
              "close UNIMPLEMENTED \"method StopArmControlSessionWithToken not implemented\" trailers{}"}));

  // Only stream 1 reached the implementation. Stream 2 failed decoding and stream 3 named an
  // unimplemented method, so exactly one start is recorded, with neither field set.
  std::lock_guard lock(impl->mu);
  ASSERT_EQ(impl->starts.size(), 1u);
  EXPECT_FALSE(impl->starts[0].has_sessionid());
  EXPECT_FALSE(impl->starts[0].has_token());
}

TEST(ServiceDescriptions, AsTheServerViewShowsThem) {
  Harness h(NoTestService());
  cloud::RegisterArmControlStreamServerServer(
      h.server(), std::make_shared<cloud::UnimplementedArmControlStreamServerServer>());
  cloud::RegisterArmControlSessionServerServiceServer(
      h.server(), std::make_shared<cloud::UnimplementedArmControlSessionServerServiceServer>());
  // Turns a ServiceInfo into its metadata (the proto file) followed by one entry per method,
  // marked with its streaming directions.
  auto describe = [](const rpc::ServiceInfo& info) {
    std::vector<std::string> out{info.metadata};
    for (const auto& m : info.methods) {
      out.push_back(m.name + (m.is_client_stream ? " client-streams" : "") +
                    (m.is_server_stream ? " server-streams" : ""));
    }
    return out;
  };
  const auto info = h.server().GetServiceInfo();
  ASSERT_EQ(info.size(), 2u);
  // Only ArmTeleStream streams, and it streams both ways. Both services also list GetVersion
  // first.
  EXPECT_EQ(describe(info.at("arm_control.ArmControlStreamServer")),
            (std::vector<std::string>{"cloud/arm_control.proto", "GetVersion",
                                      "ArmTeleStream client-streams server-streams"}));
  EXPECT_EQ(describe(info.at("session_manage.ArmControlSessionServerService")),
            (std::vector<std::string>{"cloud/session_manage.proto", "GetVersion",
                                      "StartArmControlSessionWithToken", "StopArmControlSessionWithToken"}));
}

}  // namespace
