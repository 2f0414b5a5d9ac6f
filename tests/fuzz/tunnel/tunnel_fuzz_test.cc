// Arbitrary frame sequences from the peer. Whatever arrives, the server must
// not crash, hang or leak, and what it writes must stay well-formed. The run
// is bounded in time (ARMCTL_FUZZ_SECONDS, default 2); ARMCTL_FUZZ_SEED
// replays one sequence. Each sequence comes from its seed alone.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/thread.h"
#include "fuzz_driver.h"
#include "rpc/errors.h"
#include "rpc/log.h"
#include "tunnel_harness.h"

namespace tunnel_test {
namespace {

class FrameSource {
 public:
  explicit FrameSource(std::uint64_t seed) : rng_(seed) {}

  std::vector<ClientToServer> Sequence() {
    std::vector<ClientToServer> frames;
    const int n = Between(1, 60);
    for (int i = 0; i < n; ++i) frames.push_back(Frame());
    return frames;
  }

 private:
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <typename T>
  T Pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(Between(0, static_cast<int>(v.size()) - 1))];
  }
  std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(Between(0, 255));
    return s;
  }
  // Mostly valid messages of the echo service, sometimes noise.
  std::string Payload() {
    switch (Between(0, 3)) {
      case 0:
        return Serialized(Str(std::string(static_cast<std::size_t>(Between(0, 40)), 'p')));
      case 1:
        return Serialized(Str(std::string(static_cast<std::size_t>(Between(16000, 70000)), 'q')));
      case 2:
        return "";
      default:
        return Bytes(static_cast<std::size_t>(Between(0, 64)));
    }
  }

  std::int64_t Id() {
    static const std::vector<std::int64_t> ids = {1,
                                                  1,
                                                  1,
                                                  2,
                                                  2,
                                                  3,
                                                  0,
                                                  -1,
                                                  std::numeric_limits<std::int64_t>::max(),
                                                  std::numeric_limits<std::int64_t>::min()};
    return Pick(ids);
  }

  ClientToServer Frame() {
    const std::int64_t id = Id();
    switch (Between(0, 12)) {
      case 0:
      case 1:
      case 2: {
        static const std::vector<std::string> methods = {"/test.Echo/Unary",
                                                         "test.Echo/ServerStream",
                                                         "/test.Echo/ClientStream",
                                                         "/test.Echo/Bidi",
                                                         "/test.Echo/Bidi",
                                                         "/a/b",
                                                         "",
                                                         "x",
                                                         "/test.Echo/"};
        static const std::vector<int> revisions = {0, 1, 1, 1, 2, -3};
        static const std::vector<std::uint32_t> windows = {0, 1, 16, 16384, 65536, 65536, 0xffffffffu};
        static const std::vector<std::string> timeouts = {"1m", "0S", "-1S", "5", "9223372036854775807H",
                                                          "3u", "20m"};
        std::optional<rpc::Metadata> headers;
        if (Between(0, 2) == 0) headers = rpc::Metadata{{"grpc-timeout", {Pick(timeouts)}}};
        if (Between(0, 4) == 0) headers = rpc::Metadata{{Bytes(3), {Bytes(2)}}};
        return NewStream(id, Pick(methods), Pick(revisions), Pick(windows), headers);
      }
      case 3:
      case 4: {
        const std::string payload = Payload();
        if (Between(0, 3) == 0) {
          static const std::vector<std::uint32_t> sizes = {0, 1, 7, 70000, 4194305, 0xffffffffu};
          return Envelope(id, Pick(sizes), payload.substr(0, static_cast<std::size_t>(Between(0, 20000))));
        }
        // A whole message, or the first part of one.
        const auto first = static_cast<std::size_t>(Between(0, static_cast<int>(payload.size())));
        return Envelope(id, static_cast<std::uint32_t>(payload.size()), payload.substr(0, first));
      }
      case 5:
      case 6:
        return More(id, Bytes(static_cast<std::size_t>(Pick(std::vector<int>{0, 1, 5, 16384, 30000}))));
      case 7:
        return HalfClose(id);
      case 8:
        return Cancel(id);
      case 9:
        return WindowUpdate(id, Pick(std::vector<std::uint32_t>{0, 1, 16384, 65536, 0xffffffffu}));
      case 10:
        return EmptyFrame(id);
      default: {
        ClientToServer raw;
        if (!raw.ParseFromString(Bytes(static_cast<std::size_t>(Between(0, 48))))) raw = HalfClose(id);
        return raw;
      }
    }
  }

  std::mt19937_64 rng_;
};

// Handlers that always read until their call ends.
void SetReadingBehaviour(TestService& svc) {
  svc.unary = [](const core::ContextPtr&, const StringValue& req) -> core::Result<StringValue> {
    return req;
  };
  svc.stream = [](const std::string& method, rpc::ServerStream& s) -> core::Status {
    StringValue req;
    std::size_t total = 0;
    for (;;) {
      core::Status st = s.RecvMsg(&req);
      if (!st.ok()) {
        if (!st.error().Is(rpc::EndOfStream())) return st;
        break;
      }
      total += req.value().size();
      if (method == "Bidi" && !s.SendMsg(req).ok()) {
        continue;  // keep reading: the call's end shows up there
      }
      if (method == "ServerStream") {
        for (std::size_t i = 0; i < req.value().size() % 3; ++i) (void)s.SendMsg(Str("x"));
      }
    }
    if (method == "ClientStream") return s.SendMsg(Str(std::to_string(total)));
    return {};
  };
}

// Checks the robot's frames: settings at most once and first, chunks within
// bounds, at most one close per new_stream sent on the id, and no data of a
// call after its close frame unless a new call's headers came first.
void CheckOutput(const std::vector<ServerToClient>& out, const std::vector<ClientToServer>& in) {
  std::map<std::int64_t, int> opened, closed;
  for (const auto& f : in) {
    if (f.has_new_stream()) opened[f.stream_id()]++;
  }
  std::map<std::int64_t, bool> after_close;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto& f = out[i];
    if (f.has_settings()) {
      EXPECT_EQ(i, 0u) << "settings not first";
      EXPECT_EQ(f.stream_id(), -1);
      continue;
    }
    const std::int64_t id = f.stream_id();
    if (f.has_response_message()) {
      EXPECT_LE(f.response_message().data().size(), 16384u);
      EXPECT_LE(f.response_message().data().size(), f.response_message().size());
    }
    if (f.frame_case() == ServerToClient::kMoreResponseData) {
      EXPECT_LE(f.more_response_data().size(), 16384u);
    }
    if (f.has_response_headers()) after_close[id] = false;
    if ((f.has_response_message() || f.frame_case() == ServerToClient::kMoreResponseData) &&
        after_close[id]) {
      ADD_FAILURE() << "data of stream " << id << " after its close frame: " << Describe(f);
    }
    if (f.has_close_stream()) {
      closed[id]++;
      after_close[id] = true;
    }
  }
  for (const auto& [id, n] : closed) EXPECT_LE(n, opened[id]) << "stream " << id;
}

// Runs one sequence; a sequence that hangs aborts the run with its seed.
void RunSequence(std::uint64_t seed) {
  FrameSource source(seed);
  const std::vector<ClientToServer> in = source.Sequence();
  std::vector<ServerToClient> out;
  auto finished = std::make_shared<core::Event>();
  {
    // Aborts with the seed when a sequence hangs, rather than leaving the
    // test to the CTest timeout.
    core::Thread watchdog([finished, seed](std::stop_token stop) {
      const auto until = core::Clock::now() + 30s;
      while (!stop.stop_requested() && core::Clock::now() < until) {
        if (finished->WaitFor(50ms)) return;
      }
      if (!finished->IsSet() && !stop.stop_requested()) {
        std::cerr << "tunnel fuzz: sequence of seed " << seed << " hangs\n";
        std::abort();
      }
    });
    {
      Harness h;
      SetReadingBehaviour(h.service());
      h.Start();
      for (const auto& f : in) h.Send(f);
      // Let the read loop take everything (or end the tunnel on its own).
      (void)h.SyncOrEnd(20s);
      // The end of input: the caller ends the tunnel.
      h.CancelServe();
      auto result = h.WaitServe(20s);
      EXPECT_TRUE(result.started) << "seed " << seed;
      while (auto f = h.peer().TryRecv()) out.push_back(std::move(*f));
    }  // the server waits for every handler here
    finished->Notify();
  }
  CheckOutput(out, in);
}

TEST(TunnelFuzz, ArbitraryFrameSequences) {
  std::atomic<int> records{0};
  rpc::SetLogSink([&](rpc::LogLevel, std::string_view) { records++; });
  testsupport::RunFuzzCases("tunnel fuzz", "sequences", RunSequence);
  rpc::SetLogSink(nullptr);
}

}  // namespace
}  // namespace tunnel_test
