// armctl_demo: the main job on loopback. Starts the cloud peer in-process (with a test CA made for
// this run), the simulated arm and the server as child processes, and then the scripted operator;
// prints the transcript and a one-line summary. See Usage().

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "operator.h"
#include "peer.h"
#include "script.h"
#include "session_manage.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kUsage[] =
    "Usage: armctl_demo [options]\n"
    "Runs the arm-control server end to end on loopback: the cloud peer (with a test CA made for this\n"
    "run), the simulated arm on loopback DDS and the server; then a scripted operator drives it and\n"
    "the transcript is printed. Exit status 0 when every step succeeded.\n"
    "\n"
    "  --server FILE        the arm_control_server executable\n"
    "  --sim-arm FILE       the sim_arm executable\n"
    "  --hardware-lib FILE  the hardware-identity stand-in library\n"
    "  --config FILE        the server's run configuration (default conf/demo.yaml of the source tree)\n"
    "  --dds-config FILE    the loopback-only Cyclone DDS configuration\n"
    "  --make-certs FILE    the script that makes the test CA and server certificate\n"
    "  --domain N           DDS domain id, 1 to 232 (default: ROS_DOMAIN_ID, else one from the\n"
    "                       process id)\n"
    "  --server-log         print the server's log at the end (session tokens redacted)\n"
    "  -h, --help           this text\n"
    "\n"
    "The defaults name the files of the build and source trees this program was built from.\n";

struct Options {
  std::string server = ARMCTL_DEMO_SERVER;
  std::string sim_arm = ARMCTL_DEMO_SIM_ARM;
  std::string hardware_lib = ARMCTL_DEMO_HARDWARE_LIB;
  std::string config = ARMCTL_DEMO_SOURCE_DIR "/conf/demo.yaml";
  std::string dds_config = ARMCTL_DEMO_SOURCE_DIR "/tests/support/cyclonedds-loopback.xml";
  std::string make_certs = ARMCTL_DEMO_SOURCE_DIR "/tests/support/make_test_certs.sh";
  int domain = -1;
  bool server_log = false;
};

[[noreturn]] void UsageError(const std::string& what) {
  std::fprintf(stderr, "armctl_demo: %s\n\n%s", what.c_str(), kUsage);
  std::exit(2);
}

// Accepts only a whole decimal string from 1 to 232 and returns -1 for anything else: "12x" fails
// because from_chars stops before the x, and "0" and "300" fail the range check.
int Domain(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 232) {
    return -1;
  }
  return value;
}

// Every option except -h, --help and --server-log takes the following argument as its value, even
// an unknown option, which then fails after its value has been consumed.
Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (arg == "--server-log") {
      o.server_log = true;
      continue;
    }
    // A value option given last, with nothing after it, ends up here, as does an unknown option
    // given last.
    if (i + 1 >= argc) UsageError("unknown option or missing value: " + arg);
    const std::string value = argv[++i];
    if (arg == "--server") o.server = value;
    else if (arg == "--sim-arm") o.sim_arm = value;
    else if (arg == "--hardware-lib") o.hardware_lib = value;
    else if (arg == "--config") o.config = value;
    else if (arg == "--dds-config") o.dds_config = value;
    else if (arg == "--make-certs") o.make_certs = value;
    else if (arg == "--domain") {
      o.domain = Domain(value);
      if (o.domain < 0) UsageError("--domain: \"" + value + "\" is not a number from 1 to 232");
    } else {
      UsageError("unknown option: " + arg);
    }
  }
  // The domain comes first from --domain, then from a valid ROS_DOMAIN_ID, then from the process
  // id: 150 + pid % 80 lies in 150 to 229, so pid 12345 gives 175. An invalid ROS_DOMAIN_ID is
  // ignored without a message.
  if (o.domain < 0) {
    const char* env = std::getenv("ROS_DOMAIN_ID");
    o.domain = env != nullptr ? Domain(env) : -1;
  }
  // A domain of its own, so that demos and tests running beside it do not meet it.
  if (o.domain < 0) o.domain = 150 + static_cast<int>(getpid() % 80);
  for (std::string* file : {&o.server, &o.sim_arm, &o.hardware_lib, &o.config, &o.dds_config, &o.make_certs}) {
    std::error_code ec;
    if (!fs::is_regular_file(*file, ec)) UsageError("no such file: " + *file);
    *file = fs::absolute(*file).string();
  }
  return o;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The server logs messages in text form, session tokens included; none of that reaches the transcript.
std::string RedactLog(std::string log) {
  // Replaces `token`, followed by any spaces and colons, then a braced block up to the first `}`,
  // with `token: <redacted>`. For example "token: {id: 7}" becomes "token: <redacted>". The search
  // goes on from at + 1, so the replacement text, which itself starts with "token", is not matched
  // again.
  for (std::size_t at = log.find("token"); at != std::string::npos; at = log.find("token", at + 1)) {
    std::size_t open = at + 5;
    while (open < log.size() && (log[open] == ' ' || log[open] == ':')) ++open;
    // A "token" not followed by a brace, such as a word in plain text, is left as it is.
    if (open >= log.size() || log[open] != '{') continue;
    const std::size_t close = log.find('}', open);
    // An unclosed brace leaves the rest of the log as it is and ends the search.
    if (close == std::string::npos) break;
    log.replace(at, close + 1 - at, "token: <redacted>");
  }
  return log;
}

// A folder of this run's own, removed at the end: the test CA and its keys live only there.
class TempDir {
 public:
  // mkdtemp replaces the trailing X's in the buffer itself, so tmpl holds the created path
  // afterwards; if it fails the demo cannot keep its keys anywhere and exits.
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "armctl-demo-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("armctl_demo: mkdtemp");
      std::exit(1);
    }
    path_ = tmpl;
  }
  // Removal errors are ignored so that the destructor never throws.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Passed to the server as ARMCTL_HARDWARE_UUID; it is the same in every run.
constexpr char kRobotUuid[] = "0123456789abcdef0123456789abcdef";

// Waits until the robot has dialled in on both tunnels, or the server has ended, or `timeout` has
// passed. Returns how the server ended, if it did: a server that ends at start-up (a bad
// configuration, say) is reported at once, not as a dial that never came.
std::optional<std::string> WaitForDial(const cloudpeer::CloudPeer& peer, demo::Child& server,
                                       std::chrono::steady_clock::duration timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The server's state is checked first on each round, so a server that dies is reported within
    // one 20 ms poll.
    if (std::optional<std::string> ended = server.Ended()) return ended;
    bool session = false;
    bool stream = false;
    for (const auto& tunnel : peer.tunnels()) {
      session = session || tunnel->HasService(armop::kSessionService);
      stream = stream || tunnel->HasService(armop::kStreamService);
    }
    // Timing out also returns nullopt, the same as success; the caller's WaitOnline then tells the
    // two apart.
    if ((session && stream) || std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

int Run(const Options& o) {
  using demo::Say;
  TempDir tmp;
  const std::string dir = tmp.path().string();
  // Paths are single-quoted for the shell. A non-zero status from the script aborts the run before
  // anything else starts, since the peer needs the certificate and key it writes.
  if (std::system(("bash '" + o.make_certs + "' '" + dir + "/certs'").c_str()) != 0) {
    Say("demo: making the test CA failed");
    return 1;
  }
  cloudpeer::SessionManageFake sessions;
  cloudpeer::PeerOptions peer_options;
  peer_options.server_cert = ReadFile(dir + "/certs/server.pem");
  peer_options.server_key = ReadFile(dir + "/certs/server.key");
  peer_options.services = {&sessions};
  // The peer has to be up before the server starts, because its address goes into the server's
  // envs.yaml.
  auto peer = cloudpeer::CloudPeer::Start(peer_options);
  if (!peer.ok()) {
    Say("demo: the cloud peer did not start: " + peer.error().message());
    return 1;
  }
  const std::string target = (*peer)->target();
  Say("demo: cloud peer (tunnel endpoint and session management) on " + target +
      ", TLS with a test CA made for this run");

  // The server gets the same DDS URI and domain that the arm gets through its arguments, so both
  // meet on one loopback domain.
  const std::map<std::string, std::string> dds = {
      {"CYCLONEDDS_URI", "file://" + o.dds_config}, {"ROS_DOMAIN_ID", std::to_string(o.domain)}};
  demo::ChildSpec arm_spec;
  arm_spec.program = o.sim_arm;
  arm_spec.args = {"--dds-config", o.dds_config, "--domain", std::to_string(o.domain),
                   // long enough to be cancelled while it runs
                   "--task", "accept,run=20000,stages=10", "--end-with-stdin"};
  // The arm's environment is only this PATH: the child's env is its whole environment, so nothing
  // else from the demo's environment reaches it.
  arm_spec.env = {{"PATH", "/usr/bin:/bin"}};
  // With a stdin pipe, the arm's --end-with-stdin lets Stop end it by closing its input.
  arm_spec.stdin_pipe = true;
  auto arm = demo::Child::Spawn(arm_spec);
  if (!arm.ok()) {
    Say("demo: sim_arm did not start: " + arm.error().message());
    return 1;
  }
  // The server is not started until the arm reports ready, so that it finds the arm on DDS. On
  // failure the arm's output so far is shown.
  if (!(*arm)->WaitForLine("sim_arm ready", 20s)) {
    Say("demo: sim_arm did not get ready");
    for (const std::string& line : (*arm)->TakeLines()) Say("  arm: " + line);
    return 1;
  }
  for (const std::string& line : (*arm)->TakeLines()) Say("demo: " + line + " (loopback-only DDS)");

  const std::string envs = dir + "/envs.yaml";
  // Points both the tunnel and the session server at the in-process peer, with TLS on.
  std::ofstream(envs) << "Tunnel:\n  Addr:\n    Url: " << target << "\n    IsSecure: true\n"
                      << "SessionServer:\n  Addr:\n    Url: " << target << "\n    IsSecure: true\n";
  const std::string server_log = dir + "/server.log";
  demo::ChildSpec server_spec;
  server_spec.program = o.server;
  server_spec.args = {"-c", o.config};
  server_spec.env = dds;
  // map::insert keeps existing keys; none of these clash with the DDS entries.
  server_spec.env.insert({{"PATH", "/usr/bin:/bin"},
                          {"ARMCTL_ENV_CONFIG", envs},
                          {"ARMCTL_CA_FILE", dir + "/certs/ca.pem"},
                          {"ARMCTL_HARDWARE_LIB", o.hardware_lib},
                          {"ARMCTL_HARDWARE_UUID", kRobotUuid}});
  // The server's output goes to a file and not to lines(), so it can be redacted and printed at
  // the end.
  server_spec.output_file = server_log;
  auto server = demo::Child::Spawn(server_spec);
  if (!server.ok()) {
    Say("demo: the server did not start: " + server.error().message());
    return 1;
  }
  Say("demo: arm_control_server started (pid " + std::to_string((*server)->pid()) + ", config " +
      fs::path(o.config).filename().string() + ", domain " + std::to_string(o.domain) + ")");

  demo::Outcome outcome;
  std::optional<std::string> ended_at_start;
  {
    armop::OperatorOptions op_options;
    // Scoped to this block so that its destructor cancels the stream and stops its reader before
    // the server is stopped below.
    armop::Operator op(**peer, op_options);
    ended_at_start = WaitForDial(**peer, **server, op_options.tunnel_wait);
    // A server that died at start-up is reported as such and skips WaitOnline, which would
    // otherwise wait for tunnels that never come.
    core::Status online = ended_at_start ? core::Status(core::Error::Plain(
                                               "the server ended at start-up (" + *ended_at_start +
                                               ") before it dialled the cloud; its log is below"))
                                         : op.WaitOnline();
    if (online.ok()) {
      Say("demo: the robot dialled in: session tunnel and stream tunnel open, hostname " + op.robot_hostname());
      outcome = demo::RunScript(op, **arm);
    } else {
      Say("demo: " + online.message());
      // Counts one failed step so that the summary and the exit status show a failure.
      outcome.steps = outcome.errors = 1;
    }
  }
  // Counted before shutdown so the summary shows only the heart beats received during the run.
  const std::size_t beats = sessions.Received().size();
  const std::optional<std::string> crashed = (*server)->Ended();
  // A server that ended at start-up was already counted as an error, so it is not counted again
  // here.
  if (crashed && !ended_at_start) {
    Say("demo: the server ended by itself (" + *crashed + ")");
    ++outcome.errors;
  }
  (*server)->Stop();
  for (const std::string& line : (*arm)->TakeLines()) Say("  arm: " + line);
  (*arm)->Stop();
  (*peer)->Shutdown();

  // Read after the server has stopped, so the log is complete.
  const std::string log = RedactLog(ReadFile(server_log));
  // Both conditions are needed: errors outside any step, such as a crashed server, do not lower
  // steps_ok.
  const bool ok = outcome.errors == 0 && outcome.steps_ok == outcome.steps;
  if (o.server_log || !ok) {
    Say("");
    Say("demo: the server's log" + std::string(o.server_log ? "" : " (a step failed)") + ":");
    std::fputs(log.c_str(), stdout);
  }
  Say("");
  Say("demo: the cloud's session management got " + std::to_string(beats) + " session heart beat(s)");
  Say("demo: " + std::to_string(outcome.steps_ok) + "/" + std::to_string(outcome.steps) + " steps ok, " +
      std::to_string(outcome.pushes) + " pushes, " + std::to_string(outcome.errors) + " errors");
  // Exit status 0 only when every step passed and no error was counted; usage errors exit earlier
  // with 2.
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return Run(Parse(argc, argv)); }
