// Faults from the cloud side against the real executable: malformed tunnel frames, oversized
// messages, too many calls and a wrong session token. Each must end in a clear status (or a redial
// where the whole tunnel has to go), and the process must keep serving afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/session_manage.pb.h"
#include "google/protobuf/empty.pb.h"
#include "grpc/reflection/v1/reflection.pb.h"
#include "peer.h"
#include "proc_stats.h"
#include "server_fixture.h"
#include "server_process.h"
#include "tunnel_harness.h"
#include "utils/service_version.pb.h"

namespace {

using namespace std::chrono_literals;
namespace v1 = grpctunnel::v1;

using testsupport::kSessionService;
using testsupport::kStreamService;
using tunnel_test::Cancel;
using tunnel_test::EmptyFrame;
using tunnel_test::Envelope;
using tunnel_test::HalfClose;
using tunnel_test::More;
using tunnel_test::NewStream;
using tunnel_test::WindowUpdate;
constexpr char kSessionGetVersion[] = "/session_manage.ArmControlSessionServerService/GetVersion";
constexpr char kStreamGetVersion[] = "/arm_control.ArmControlStreamServer/GetVersion";
constexpr char kStart[] = "/session_manage.ArmControlSessionServerService/StartArmControlSessionWithToken";
constexpr char kStop[] = "/session_manage.ArmControlSessionServerService/StopArmControlSessionWithToken";
constexpr char kReflection[] = "/grpc.reflection.v1.ServerReflection/ServerReflectionInfo";
// The largest request message the robot puts together, as gRPC's default receive limit.
constexpr std::uint32_t kMaxRequest = 4u << 20;
// What ends a tunnel whose peer sent a message that is no frame.
constexpr char kUnreadableFrame[] = "tunnel frame does not parse";

class Faults : public servertest::OnlineTest {
 protected:
  void SetUp() override {
    testsupport::ServerSpec spec;
    spec.env = Settings();
    StartOnline(PeerOptions(), spec);
  }

  // Settings of the server beyond those of every test.
  virtual std::map<std::string, std::string> Settings() const { return {}; }

  // The next tunnel of `service`, with the robot's settings frame in (so revision one is offered).
  // The first one waits for the process to start, which takes long on a loaded machine.
  std::shared_ptr<cloudpeer::PeerTunnel> Tunnel(const char* service) {
    auto t = peer_->WaitForTunnel(service, 60s);
    if (t) (void)t->WaitSettings(30s);
    return t;
  }

  // The robot ends the session tunnel `tunnel` as a stalled one, with its record, and dials a new one
  // that serves; `tunnel` becomes that one.
  void ExpectEndedAsStalledAndDialledAgain(std::shared_ptr<cloudpeer::PeerTunnel>& tunnel) {
    ASSERT_TRUE(tunnel->WaitEnded(30s)) << "the robot kept the tunnel\n" << server_->Log();
    tunnel = Tunnel(kSessionService);
    ASSERT_NE(tunnel, nullptr) << "no new tunnel\n" << server_->Log();
    ExpectServing(*tunnel, kSessionGetVersion, "20250707092000");
    const std::string log = server_->Log();
    const auto record = log.rfind("[ERROR] TunnelServer error: ");
    ASSERT_NE(record, std::string::npos) << log;
    EXPECT_NE(log.substr(record, log.find('\n', record) - record)
                  .find("the peer took no frame while a finished call waited to write"),
              std::string::npos)
        << log;
  }
};

// A serialized message of exactly `size` bytes (size >= 8) that parses into any message type: one
// field unknown to all of them.
std::string UnknownFieldOf(std::size_t size) {
  // Tag of field 2047, length-delimited (two bytes), then a four-byte varint length.
  const std::size_t body = size - 6;
  std::string out = {'\xfa', '\x7f'};
  std::size_t n = body;
  for (int i = 0; i < 3; ++i, n >>= 7) out.push_back(static_cast<char>(0x80 | (n & 0x7f)));
  out.push_back(static_cast<char>(n & 0x7f));
  out.append(body, 'u');
  return out;
}

// Sends the good frame that follows a fault. The robot must not wait for it, so it may have ended the
// tunnel already: then the frame cannot go out, which is fine.
void SendAfterTheFault(cloudpeer::PeerTunnel& t, v1::ClientToServer frame) {
  const core::Status sent = t.SendFrame(std::move(frame));
  EXPECT_TRUE(sent.ok() || t.ended()) << sent.error().message();
}

utils::UUID Token(char fill) {
  utils::UUID id;
  id.set_uuid(std::string(16, fill));
  return id;
}

// Violations inside one call end that call with its status; the tunnel and the process go on.
TEST_F(Faults, MalformedFramesOnACallEndThatCallAndTheTunnelServesOn) {
  auto tunnel = Tunnel(kSessionService);
  ASSERT_NE(tunnel, nullptr);
  using Frames = std::function<std::vector<v1::ClientToServer>(std::int64_t id)>;
  struct Case {
    const char* name;
    const char* method;
    Frames frames;
    core::Code code;
    std::string message;
  };
  const std::string big(70000, 'w');
  const Case cases[] = {
      {"data without an envelope", kSessionGetVersion, [](auto id) { return std::vector{More(id, "abc")}; },
       core::Code::kInvalidArgument, "never received envelope for request message"},
      {"envelope inside a message", kSessionGetVersion,
       [](auto id) {
         return std::vector{Envelope(id, 10, "abcd"), Envelope(id, 3, "xyz")};
       },
       core::Code::kInvalidArgument,
       "received request message envelope before previous message finished (4/10)"},
      {"continuation beyond the envelope", kSessionGetVersion,
       [](auto id) {
         return std::vector{Envelope(id, 10, "abcd"), More(id, "1234567")};
       },
       core::Code::kInvalidArgument, "received more data than indicated by request message envelope"},
      {"first chunk beyond the envelope", kSessionGetVersion,
       [](auto id) { return std::vector{Envelope(id, 2, "abcde")}; }, core::Code::kInvalidArgument,
       "received more data than indicated by request message envelope"},
      {"frame without content", kSessionGetVersion, [](auto id) { return std::vector{EmptyFrame(id)}; },
       core::Code::kUnknown, "protocol error: unrecognized frame type"},
      {"two requests to a unary method", kSessionGetVersion,
       [](auto id) {
         return std::vector{Envelope(id, 0, ""), Envelope(id, 0, ""), HalfClose(id)};
       },
       core::Code::kInvalidArgument,
       "Already received request for non-client-stream method "
       "session_manage.ArmControlSessionServerService/GetVersion"},
      // A length-delimited field whose length runs past the end of the message.
      {"undecodable request", kStart,
       [](auto id) {
         return std::vector{Envelope(id, 2, "\x0a\x7f"), HalfClose(id)};
       },
       core::Code::kUnknown, "proto: cannot parse invalid wire-format data"},
      {"undecodable request on a stream", kReflection,
       [](auto id) { return std::vector{Envelope(id, 3, "\x0a\xff\xff")}; }, core::Code::kUnknown,
       "proto: cannot parse invalid wire-format data"},
      {"request data beyond the window", kSessionGetVersion,
       [&big](auto id) { return std::vector{Envelope(id, 100000, big)}; }, core::Code::kResourceExhausted,
       "flow control window exceeded"},
      {"message over the receive limit", kStop,
       [](auto id) { return std::vector{Envelope(id, kMaxRequest + 1, "abcd")}; },
       core::Code::kResourceExhausted,
       "serialized message is too large: 4194305 bytes > maximum 4194304 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloudpeer::CallOptions opts;
    opts.revision = v1::REVISION_ONE;
    auto call = tunnel->NewCall(c.method, opts);
    ASSERT_TRUE(call.ok()) << call.error().message();
    for (auto& f : c.frames((*call)->id())) ASSERT_TRUE(tunnel->SendFrame(std::move(f)).ok());
    std::optional<core::Status> status = (*call)->WaitStatus(10s);
    ASSERT_TRUE(status.has_value()) << "no close frame\n" << server_->Log();
    EXPECT_EQ(status->code(), c.code) << status->message();
    EXPECT_EQ(status->message(), c.message);
    ExpectServing(*tunnel, kSessionGetVersion, "20250707092000");
  }
}

// Calls the robot cannot take are refused at their first frame; the tunnel goes on.
TEST_F(Faults, CallsTheRobotCannotTakeAreRefused) {
  auto tunnel = Tunnel(kStreamService);
  ASSERT_NE(tunnel, nullptr);
  struct Case {
    const char* method;
    int revision;
    core::Code code;
    std::string message;
  };
  const Case cases[] = {
      {kStreamGetVersion, 2, core::Code::kUnavailable, "server does not support protocol revision 2"},
      // Each tunnel serves its own service only.
      {kSessionGetVersion, 1, core::Code::kUnimplemented,
       "session_manage.ArmControlSessionServerService/GetVersion not implemented"},
      {"/arm_control.ArmControlStreamServer/NoSuchMethod", 1, core::Code::kUnimplemented,
       "arm_control.ArmControlStreamServer/NoSuchMethod not implemented"},
      {"GetVersion", 1, core::Code::kInvalidArgument, "GetVersion is not a well-formed method name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    cloudpeer::CallOptions opts;
    opts.revision = static_cast<v1::ProtocolRevision>(c.revision);
    auto call = tunnel->NewCall(c.method, opts);
    ASSERT_TRUE(call.ok()) << call.error().message();
    std::optional<core::Status> status = (*call)->WaitStatus(10s);
    ASSERT_TRUE(status.has_value()) << "no close frame\n" << server_->Log();
    EXPECT_EQ(status->code(), c.code) << status->message();
    EXPECT_EQ(status->message(), c.message);
    EXPECT_FALSE((*call)->WaitHeaders(0s).has_value()) << "a refusal is a close frame alone";
  }
  ExpectServing(*tunnel, kStreamGetVersion, "20250506212000");
}

// Frames for ids that are not open are dropped, also when a call on that id opens afterwards: the
// early data must not become that call's request.
TEST_F(Faults, FramesForStreamsThatAreNotOpenAreDropped) {
  auto tunnel = Tunnel(kSessionService);
  ASSERT_NE(tunnel, nullptr);
  auto probe = tunnel->NewCall(kSessionGetVersion);
  ASSERT_TRUE(probe.ok());
  ASSERT_TRUE((*probe)->Cancel().ok());
  ASSERT_TRUE((*probe)->WaitStatus(10s).has_value());
  // The peer numbers its calls one up from the last.
  const std::int64_t next = (*probe)->id() + 1;

  std::vector<v1::ClientToServer> strays;
  for (std::int64_t id : {next, std::int64_t{-7}, std::int64_t{1} << 40}) {
    strays.push_back(Envelope(id, 3, "\x0a\x7f\x00"));
    strays.push_back(More(id, "zz"));
    strays.push_back(EmptyFrame(id));
    strays.push_back(HalfClose(id));
    strays.push_back(WindowUpdate(id, 1u << 31));
    strays.push_back(Cancel(id));
  }
  for (auto& f : strays) ASSERT_TRUE(tunnel->SendFrame(std::move(f)).ok());

  auto call = tunnel->NewCall(kSessionGetVersion);
  ASSERT_TRUE(call.ok());
  ASSERT_EQ((*call)->id(), next);
  ASSERT_TRUE((*call)->SendMsg(google::protobuf::Empty()).ok());
  ASSERT_TRUE((*call)->HalfClose().ok());
  auto answer = (*call)->RecvMsg<utils::ServiceVersion>(10s);
  ASSERT_TRUE(answer.ok()) << answer.error().message() << "\n" << server_->Log();
  EXPECT_EQ(answer->version(), "20250707092000");
  std::optional<core::Status> status = (*call)->WaitStatus(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->ok()) << status->message();
}

// A request of exactly the receive limit still comes through, in many windows.
TEST_F(Faults, ARequestOfTheLimitIsServed) {
  auto tunnel = Tunnel(kSessionService);
  ASSERT_NE(tunnel, nullptr);
  auto answer = tunnel->Unary(kSessionGetVersion, UnknownFieldOf(kMaxRequest), {}, 60s);
  ASSERT_TRUE(answer.ok()) << answer.error().message() << "\n" << server_->Log();
  utils::ServiceVersion version;
  ASSERT_TRUE(version.ParseFromString(*answer));
  EXPECT_EQ(version.version(), "20250707092000");
}

// Faults that leave the tunnel unusable end it; the robot logs why and dials again.
TEST_F(Faults, FaultsThatEndTheTunnelAreLoggedAndRedialled) {
  struct Case {
    const char* name;
    const char* service;
    const char* get_version;
    const char* version;
    // Does the damage; returns the text the robot's error record must hold.
    std::function<std::string(cloudpeer::PeerTunnel&)> inject;
    const char* record;
  };
  const Case cases[] = {
      {"a stream id that is open already", kStreamService, kStreamGetVersion, "20250506212000",
       [](cloudpeer::PeerTunnel& t) {
         auto open = t.NewCall(kReflection);  // a bidi call that stays open
         EXPECT_TRUE(open.ok());
         if (!open.ok()) return std::string();
         v1::ClientToServer again;
         again.set_stream_id((*open)->id());
         again.mutable_new_stream()->set_method_name(kStreamGetVersion);
         again.mutable_new_stream()->set_protocol_revision(v1::REVISION_ONE);
         EXPECT_TRUE(t.SendFrame(std::move(again)).ok());
         return "cannot create stream ID " + std::to_string((*open)->id()) + ": already exists";
       },
       "[ERROR] TunnelStreamServer error: "},
      {"a frame over the transport's message limit", kSessionService, kSessionGetVersion, "20250707092000",
       [](cloudpeer::PeerTunnel& t) {
         EXPECT_TRUE(t.SendFrame(More(1, std::string(kMaxRequest + 1, 'x'))).ok());
         return std::string("larger than max");
       },
       "[ERROR] TunnelServer error: "},
      // Bytes that do not parse as a frame, each followed by a good frame that the robot must not
      // wait for: a length beyond the message, a method name that is not UTF-8, groups nested
      // past the parser's depth.
      {"a truncated field, then a frame", kSessionService, kSessionGetVersion, "20250707092000",
       [](cloudpeer::PeerTunnel& t) {
         EXPECT_TRUE(t.SendRaw(std::string("\x0a\xff\xff\xff\xff\x0f", 6)).ok());
         SendAfterTheFault(t, NewStream(1, kSessionGetVersion));
         return std::string(kUnreadableFrame);
       },
       "[ERROR] TunnelServer error: "},
      {"a method name that is not UTF-8, then a frame", kStreamService, kStreamGetVersion, "20250506212000",
       [](cloudpeer::PeerTunnel& t) {
         // new_stream {method_name "/a/\xff", protocol_revision 1} on stream 7
         const std::string new_stream = std::string("\x0a\x04/a/\xff\x20\x01", 8);
         EXPECT_TRUE(
             t.SendRaw("\x08\x07\x12" + std::string(1, static_cast<char>(new_stream.size())) + new_stream)
                 .ok());
         SendAfterTheFault(t, NewStream(1, kStreamGetVersion));
         return std::string(kUnreadableFrame);
       },
       "[ERROR] TunnelStreamServer error: "},
      {"groups nested too deeply, then a frame", kSessionService, kSessionGetVersion, "20250707092000",
       [](cloudpeer::PeerTunnel& t) {
         // Field 15 as start-group tags, then as many end-group tags.
         EXPECT_TRUE(t.SendRaw(std::string(500, '\x7b') + std::string(500, '\x7c')).ok());
         SendAfterTheFault(t, NewStream(1, kSessionGetVersion));
         return std::string(kUnreadableFrame);
       },
       "[ERROR] TunnelServer error: "},
      {"a truncated field alone", kStreamService, kStreamGetVersion, "20250506212000",
       [](cloudpeer::PeerTunnel& t) {
         EXPECT_TRUE(t.SendRaw(std::string("\x0a\xff\xff\xff\xff\x0f", 6)).ok());
         return std::string(kUnreadableFrame);
       },
       "[ERROR] TunnelStreamServer error: "},
  };
  // The open tunnel of each service: the first one, then the one dialled after the last case.
  std::map<std::string, std::shared_ptr<cloudpeer::PeerTunnel>> open;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& tunnel = open[c.service];
    if (tunnel == nullptr) tunnel = Tunnel(c.service);
    ASSERT_NE(tunnel, nullptr);
    const std::string why = c.inject(*tunnel);
    ASSERT_TRUE(tunnel->WaitEnded(20s)) << server_->Log();
    tunnel = Tunnel(c.service);
    ASSERT_NE(tunnel, nullptr) << server_->Log();
    ExpectServing(*tunnel, c.get_version, c.version);
    const std::string log = server_->Log();
    const auto record = log.rfind(c.record);
    ASSERT_NE(record, std::string::npos) << log;
    EXPECT_NE(log.substr(record, log.find('\n', record) - record).find(why), std::string::npos) << log;
  }
}

// A peer that keeps a tunnel open but stops taking the robot's frames, while calls wait to write
// large replies, then cancels the calls: once no call waits for them, the stuck writes end the
// tunnel, and the robot dials again. Reflection echoes a request's host twice in its reply, so a long
// host asks for a long reply. Small replies leave a handler stuck in its own write; replies of
// several MiB go through the tunnel's writing thread, which gets stuck instead.
TEST_F(Faults, ATunnelWhosePeerStopsReadingEndsOnceItsCallsAreOverAndIsDialledAgain) {
  struct Case {
    const char* name;
    int calls;
    std::size_t host_size;
    v1::ProtocolRevision revision;  // zero: no credit needed for a request beyond the window
  };
  const Case cases[] = {
      {"60 replies of 120 KB", 60, 60000, v1::REVISION_ONE},
      {"4 replies of 3 MiB", 4, 1536 * 1024, v1::REVISION_ZERO},
  };
  auto tunnel = Tunnel(kSessionService);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(tunnel, nullptr) << server_->Log();
    tunnel->StopReading();
    grpc::reflection::v1::ServerReflectionRequest ask;
    ask.set_host(std::string(c.host_size, 'h'));
    ask.set_list_services("");
    std::vector<std::shared_ptr<cloudpeer::PeerCall>> calls;
    for (int i = 0; i < c.calls; ++i) {
      cloudpeer::CallOptions opts;
      opts.revision = c.revision;
      auto call = tunnel->NewCall(kReflection, opts);
      ASSERT_TRUE(call.ok()) << call.error().message();
      ASSERT_TRUE((*call)->SendMsg(ask).ok());
      calls.push_back(*call);
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(1s);
    for (auto& call : calls) ASSERT_TRUE(call->Cancel().ok());
    ExpectEndedAsStalledAndDialledAgain(tunnel);
    if (HasFatalFailure()) return;
  }
}

// A peer that stops taking the robot's frames while large replies block the tunnel's write, then
// opens calls that fail at once: their handlers return with their last frames queued behind the
// replies. The peer then gives up on every call, by cancelling them seconds after those handlers
// returned, or by letting the deadline of each pass: once it wants none of them, the stalled write
// ends the tunnel, and the robot dials again. Reflection echoes a request's host twice in its reply;
// four replies of 6 MiB are far more than the peer's connection takes, however large its windows
// have grown.
TEST_F(Faults, ATunnelWhosePeerGaveUpOnCallsThatReturnedEndsAndIsDialledAgain) {
  struct Case {
    const char* name;
    bool deadline;  // "grpc-timeout" on every call instead of cancels
  };
  const Case cases[] = {
      {"cancelled after their handlers returned", false},
      {"whose deadline passes, nothing cancelled", true},
  };
  auto tunnel = Tunnel(kSessionService);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(tunnel, nullptr) << server_->Log();
    tunnel->StopReading();
    cloudpeer::CallOptions opts;
    opts.revision = v1::REVISION_ZERO;  // no credit needed for a request beyond the window
    // Long enough that the large replies are under way before it passes on a loaded machine.
    if (c.deadline) opts.metadata["grpc-timeout"] = {"8S"};
    grpc::reflection::v1::ServerReflectionRequest ask;
    ask.set_host(std::string(3u << 20, 'h'));
    ask.set_list_services("");
    std::vector<std::shared_ptr<cloudpeer::PeerCall>> calls;
    for (int i = 0; i < 4; ++i) {
      auto call = tunnel->NewCall(kReflection, opts);
      ASSERT_TRUE(call.ok()) << call.error().message();
      ASSERT_TRUE((*call)->SendMsg(ask).ok());
      ASSERT_TRUE((*call)->HalfClose().ok());
      calls.push_back(*call);
    }
    std::this_thread::sleep_for(1s);
    // A request that does not parse: the handler fails at once, its frames need no room.
    for (int i = 0; i < 8; ++i) {
      auto call = tunnel->NewCall(kSessionGetVersion, opts);
      ASSERT_TRUE(call.ok()) << call.error().message();
      ASSERT_TRUE((*call)->Send("\xff").ok());
      ASSERT_TRUE((*call)->HalfClose().ok());
      calls.push_back(*call);
    }
    if (!c.deadline) {
      std::this_thread::sleep_for(2s);
      for (auto& call : calls) ASSERT_TRUE(call->Cancel().ok());
    }
    ExpectEndedAsStalledAndDialledAgain(tunnel);
    if (HasFatalFailure()) return;
  }
}

class FaultsWithFewStreams : public Faults {
 protected:
  static constexpr int kLimit = 3;
  std::map<std::string, std::string> Settings() const override {
    return {{"ARMCTL_TUNNEL_MAX_STREAMS", std::to_string(kLimit)}};
  }

  // The tunnel serves again once a place under the bound is free. A call holds its place until its
  // handler has returned, which may be well after the peer has seen the call end: until then a call
  // is refused as one too many.
  void ExpectServingOnceAPlaceIsFree(cloudpeer::PeerTunnel& tunnel, const std::string& method,
                                     const std::string& version) {
    const auto until = core::Clock::now() + 60s;
    for (;;) {
      ASSERT_TRUE(server_->Running()) << server_->Log();
      auto answer = tunnel.UnaryMsg<utils::ServiceVersion>(method, google::protobuf::Empty());
      const bool refused = !answer.ok() && answer.error().code() == core::Code::kResourceExhausted;
      if (refused && core::Clock::now() < until) {
        std::this_thread::sleep_for(50ms);  // the handlers get the CPU
        continue;
      }
      ASSERT_TRUE(answer.ok()) << answer.error().message() << "\n" << server_->Log();
      EXPECT_EQ(answer->version(), version);
      return;
    }
  }
};

// A tunnel holds a bounded number of calls, so that one peer cannot take every thread the process
// may start: a call beyond them is refused with RESOURCE_EXHAUSTED, and the tunnel serves on once a
// call has ended.
TEST_F(FaultsWithFewStreams, CallsBeyondTheLimitAreRefusedAndTheTunnelServesOn) {
  auto tunnel = Tunnel(kSessionService);
  ASSERT_NE(tunnel, nullptr);
  std::vector<std::shared_ptr<cloudpeer::PeerCall>> open;
  for (int i = 0; i < kLimit; ++i) {
    auto call = tunnel->NewCall(kReflection);  // open until the peer half-closes it
    ASSERT_TRUE(call.ok()) << call.error().message();
    open.push_back(*call);
  }
  for (int i = 0; i < 3; ++i) {
    auto refused = tunnel->NewCall(kSessionGetVersion);
    ASSERT_TRUE(refused.ok()) << refused.error().message();
    std::optional<core::Status> status = (*refused)->WaitStatus(10s);
    ASSERT_TRUE(status.has_value()) << "no close frame\n" << server_->Log();
    EXPECT_EQ(status->code(), core::Code::kResourceExhausted) << status->message();
    EXPECT_EQ(status->message(), "too many streams on this tunnel (limit 3)");
    EXPECT_FALSE((*refused)->WaitHeaders(0s).has_value()) << "a refusal is a close frame alone";
  }
  ASSERT_TRUE(open.front()->Cancel().ok());
  ASSERT_TRUE(open.front()->WaitStatus(10s).has_value());
  ExpectServingOnceAPlaceIsFree(*tunnel, kSessionGetVersion, "20250707092000");
  // Each tunnel has a limit of its own.
  auto stream = Tunnel(kStreamService);
  ASSERT_NE(stream, nullptr);
  ExpectServing(*stream, kStreamGetVersion, "20250506212000");
}

// The bound counts a call until its handler returns, so calls cancelled early do not leave threads
// running beyond it: a session stop pauses a second without looking at its call.
TEST_F(FaultsWithFewStreams, CallsCancelledEarlyTakeNoMoreThreadsThanTheBound) {
  auto tunnel = Tunnel(kSessionService);
  ASSERT_NE(tunnel, nullptr);
  ExpectServing(*tunnel, kSessionGetVersion, "20250707092000");
  const int before = testsupport::ThreadCount(server_->pid());
  int most = before;
  int refused = 0;
  session_manage::StartArmControlSessionWithTokenReq begin;
  *begin.mutable_token() = Token('t');
  ASSERT_TRUE(tunnel->UnaryMsg<google::protobuf::Empty>(kStart, begin).ok());
  // Rounds of as many stops as the bound, each cancelled while its handler pauses.
  session_manage::StopArmControlSessionWithTokenReq stop;
  *stop.mutable_token() = Token('t');
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::shared_ptr<cloudpeer::PeerCall>> calls;
    for (int i = 0; i < kLimit; ++i) {
      auto call = tunnel->NewCall(kStop);
      ASSERT_TRUE(call.ok()) << call.error().message();
      ASSERT_TRUE((*call)->SendMsg(stop).ok());
      ASSERT_TRUE((*call)->HalfClose().ok());
      calls.push_back(*call);
    }
    std::this_thread::sleep_for(150ms);
    for (auto& call : calls) ASSERT_TRUE(call->Cancel().ok());
    for (auto& call : calls) {
      std::optional<core::Status> status = call->WaitStatus(10s);
      ASSERT_TRUE(status.has_value()) << "no close frame\n" << server_->Log();
      if (status->code() == core::Code::kResourceExhausted) ++refused;
    }
    most = std::max(most, testsupport::ThreadCount(server_->pid()));
  }
  EXPECT_GT(refused, 0);
  // Beyond the stops' own threads, a little room for the stream tunnel, which each stop redials.
  EXPECT_LE(most, before + kLimit + 6) << "threads before: " << before << ", at most: " << most;
  // Once the stops' pauses are over, their places are free again.
  ExpectServingOnceAPlaceIsFree(*tunnel, kSessionGetVersion, "20250707092000");
}

// A stop with a token other than the session's is refused, logged without any token, and leaves
// the stream tunnel alone; the right token still stops the session afterwards.
TEST_F(Faults, AWrongTokenDoesNotStopTheSession) {
  auto session = Tunnel(kSessionService);
  auto stream = Tunnel(kStreamService);
  ASSERT_NE(session, nullptr);
  ASSERT_NE(stream, nullptr);

  session_manage::StartArmControlSessionWithTokenReq begin;
  *begin.mutable_sessionid() = Token('s');
  *begin.mutable_token() = Token('t');
  ASSERT_TRUE(session->UnaryMsg<google::protobuf::Empty>(kStart, begin).ok());

  struct Case {
    const char* name;
    std::optional<utils::UUID> token;
  };
  utils::UUID with_unknown;
  ASSERT_TRUE(with_unknown.ParseFromString(Token('t').SerializeAsString() + UnknownFieldOf(8)));
  const Case cases[] = {
      {"another token", Token('x')},
      {"no token", std::nullopt},
      {"an empty token", utils::UUID()},
      {"the session id", Token('s')},
      {"the token with a field of its own", with_unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_manage::StopArmControlSessionWithTokenReq stop;
    *stop.mutable_sessionid() = Token('s');
    if (c.token) *stop.mutable_token() = *c.token;
    auto refused = session->UnaryMsg<google::protobuf::Empty>(kStop, stop);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), core::Code::kUnknown);
    EXPECT_EQ(refused.error().message(), "ErrorCode: 101300018, session token check fail");
  }
  // A matching stop would have ended the stream tunnel a second after its answer.
  EXPECT_FALSE(stream->WaitEnded(2s));
  ExpectServing(*stream, kStreamGetVersion, "20250506212000");

  const std::string log = server_->Log();
  EXPECT_NE(log.find("[ERROR] ErrorCode: 101300018, session token check fail"), std::string::npos) << log;
  for (char fill : {'t', 'x', 's'}) EXPECT_EQ(log.find(std::string(16, fill)), std::string::npos) << log;

  session_manage::StopArmControlSessionWithTokenReq right;
  *right.mutable_token() = Token('t');
  ASSERT_TRUE(session->UnaryMsg<google::protobuf::Empty>(kStop, right).ok());
  EXPECT_TRUE(stream->WaitEnded(20s));
  auto again = Tunnel(kStreamService);
  ASSERT_NE(again, nullptr);
  ExpectServing(*again, kStreamGetVersion, "20250506212000");
}

}  // namespace
