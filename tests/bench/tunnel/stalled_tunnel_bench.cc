// What a tunnel holds while its peer keeps it open, takes none of its frames and opens call after
// call without cancelling any: this process is both ends, on the in-memory tunnel. Every call is a
// unary echo of a request of --request-bytes. Every --step calls, once the read loop has taken what
// the peer sent, it prints the heap in use beyond what it was before the first call, the handlers
// that ran and the threads of the process; at the end, how the tunnel ended and the most the heap
// held. Only what the read loop has taken counts: frames the peer sent but the robot has not read
// (it reads on only as the peer takes refusals) are the peer's, and left out.
//
//   stalled_tunnel_bench [--calls N] [--request-bytes B] [--step S]   (S: 100 by default, fine enough to
//   see the most held, once the bound and the refusals are full)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "proc_stats.h"
#include "tunnel_harness.h"

namespace {

using namespace std::chrono_literals;
using tunnel_test::Harness;

int Arg(int argc, char** argv, const std::string& name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = Arg(argc, argv, "--calls", 20000);
  const int request_bytes = Arg(argc, argv, "--request-bytes", 100);
  const int step = std::max(1, Arg(argc, argv, "--step", 100));

  Harness h;
  std::atomic<int> handled{0};
  h.service().unary = [&](const core::ContextPtr&, const tunnel_test::StringValue& req) {
    ++handled;
    return core::Result<tunnel_test::StringValue>(req);
  };
  h.Start();
  h.Sync();
  h.peer().StopTaking();
  const tunnel_test::StringValue request = tunnel_test::Str(std::string(request_bytes, 'r'));

  // Waits until the read loop has taken every frame the peer sent, or the tunnel ended.
  auto drained = [&] {
    while (h.peer().unread() != 0 && !h.Served()) std::this_thread::sleep_for(1ms);
  };
  drained();
  const long long before = testsupport::HeapInUse();
  long long most = 0;
  int sent = 0;
  std::printf("%8s %14s %9s %8s\n", "calls", "heap held (B)", "handlers", "threads");
  while (sent < calls && !h.Served()) {
    const std::int64_t id = ++sent;
    h.Send(tunnel_test::NewStream(id, "/test.Echo/Unary"));
    h.Send(tunnel_test::Message(id, request));
    h.Send(tunnel_test::HalfClose(id));
    if (sent % step == 0 || sent == calls) {
      drained();
      if (h.peer().unread() != 0) continue;
      const long long held = testsupport::HeapInUse() - before;
      most = std::max(most, held);
      std::printf("%8d %14lld %9d %8d\n", sent, held, handled.load(), testsupport::ThreadCount(getpid()));
    }
  }
  if (h.Served()) {
    const auto served = h.WaitServe(30s);
    std::printf("the tunnel ended after %d calls: %s\n", sent, served.status.message().c_str());
  } else {
    std::printf("the tunnel still runs after %d calls\n", sent);
  }
  std::printf("most heap held: %lld bytes; handlers run: %d\n", most, handled.load());
  std::fflush(stdout);
  // The harness lets the stuck write go as it ends.
  return 0;
}
