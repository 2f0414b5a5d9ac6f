// The cloud_peer executable with scripted calls, against the server dialling in: each call's answer
// or error, in the order of the calls, as a log file that captures both outputs shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "dds_env.h"
#include "server_process.h"
#include "subprocess.h"
#include "test_certs.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The method paths the calls name, formed as "/<service>/GetVersion" from the two service names
// the test support exports.
const std::string kSessionVersion = std::string("/") + testsupport::kSessionService + "/GetVersion";
const std::string kStreamVersion = std::string("/") + testsupport::kStreamService + "/GetVersion";

class CloudPeerCalls : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(dds_env::RequireLoopbackDomain()); }

  // Runs cloud_peer with these calls to its end, its standard error joined to its standard output,
  // while the server dials in.
  RunResult Calls(const std::vector<std::string>& calls) {
    const testsupport::TestCerts& certs = testsupport::Certs();
    // A unique file name, so runs that share the certificate directory don't read each other's
    // ports.
    const std::string port_file = (fs::path(certs.dir) / dds_env::Unique("port")).string();
    RunSpec spec;
    spec.program = "/bin/bash";
    // bash execs the peer in its own place with standard error sent to standard output, so both
    // streams land in one output in the order written; $0 takes the peer's path and $@ the rest.
    // Port 0 leaves the choice of port to the system, and the peer writes the port it got to the
    // port file.
    spec.args = {"-c", "exec \"$0\" \"$@\" 2>&1", ARMCTL_CLOUD_PEER_BIN, "--listen", "127.0.0.1:0",
                 "--cert", certs.server_cert_file, "--key", certs.server_key_file, "--port-file", port_file,
                 "--timeout", "10"};
    for (const std::string& c : calls) {
      spec.args.push_back("--call");
      spec.args.push_back(c);
    }
    // Runs asynchronously because the server can only be started once the peer listens and has
    // reported its port.
    std::future<RunResult> run = std::async(std::launch::async, [spec] { return ::Run(spec); });

    std::string port;
    // Polls every 20 ms until the file yields a port or the peer has ended. If the peer ends
    // first, the port stays empty, no server starts, and the peer's own output is returned.
    while (port.empty() && run.wait_for(20ms) == std::future_status::timeout) {
      std::ifstream(port_file) >> port;
    }
    // The server lives until this function returns, which is after run.get(), so it stays up for
    // every call.
    std::optional<testsupport::ServerProcess> server;
    if (!port.empty()) {
      testsupport::ServerSpec server_spec;
      server_spec.peer_target = "127.0.0.1:" + port;
      server.emplace(server_spec);
    }
    RunResult result = run.get();
    fs::remove(port_file);
    return result;
  }
};

// Where `line` starts a line of `out`, or npos.
std::size_t LineAt(const std::string& out, const std::string& line) {
  // Matches at the very start or just after a newline, and returns where the line begins. For out
  // "a\nb: OK" and line "b: OK", find returns 1 and LineAt returns 2.
  if (out.rfind(line, 0) == 0) return 0;
  const std::size_t at = out.find("\n" + line);
  return at == std::string::npos ? at : at + 1;
}

TEST_F(CloudPeerCalls, OneServiceCalledAgainOnItsTunnel) {
  const RunResult r = Calls({kSessionVersion, kSessionVersion, kStreamVersion, kSessionVersion});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  std::size_t from = 0;
  for (const std::string& method : {kSessionVersion, kSessionVersion, kStreamVersion, kSessionVersion}) {
    const std::size_t at = LineAt(r.out.substr(from), method + ": OK");
    ASSERT_NE(at, std::string::npos) << method << " answered in order\n" << r.out;
    // Moving one past the found line's start means the next search can't match the same line
    // again. The four OK lines must therefore appear in this order.
    from += at + 1;
  }
}

TEST_F(CloudPeerCalls, AnswersAndErrorsInTheOrderOfTheCalls) {
  const RunResult r = Calls({kSessionVersion, "/no.Such/Method", kStreamVersion});
  // The unknown method makes the run end with status 1, yet the call after it is still expected to
  // be answered.
  EXPECT_EQ(r.exit_status, 1) << r.out;
  const std::size_t listening = LineAt(r.out, "listening on 127.0.0.1:");
  const std::size_t first = LineAt(r.out, kSessionVersion + ": OK");
  const std::size_t error = LineAt(r.out, "/no.Such/Method: unknown method");
  const std::size_t last = LineAt(r.out, kStreamVersion + ": OK");
  ASSERT_NE(listening, std::string::npos) << r.out;
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(error, std::string::npos) << r.out;
  ASSERT_NE(last, std::string::npos) << r.out;
  EXPECT_LT(listening, first) << r.out;
  EXPECT_LT(first, error) << r.out;
  EXPECT_LT(error, last) << r.out;
}

}  // namespace
