// sim_arm: the simulated robot arm as a process, for demos and for tests that want it in a process
// of its own. See Usage() and sim_arm.h.

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ros/context.h"
#include "sim_arm.h"

namespace {

constexpr char kUsage[] =
    "Usage: sim_arm [options]\n"
    "A simulated robot arm on ROS 2 over Cyclone DDS: serves the arm's services and its task action\n"
    "as scripted, prints one line per request and control-topic sample it receives, and publishes\n"
    "the arm's state topics.\n"
    "\n"
    "  --domain N             DDS domain id, 0 to 232 (default: ROS_DOMAIN_ID, else 0)\n"
    "  --dds-config FILE      Cyclone DDS configuration file; required unless CYCLONEDDS_URI is set\n"
    "                         (loopback only: tests/support/cyclonedds-loopback.xml)\n"
    "  --answer SERVICE=SPEC  scripted answer of a service, SERVICE * for every one (repeatable);\n"
    "                         SPEC: ok|fail|silent[,delay=MS][,jitter=MS][,message=TEXT]\n"
    "  --task SPEC            scripted arm task:\n"
    "                         accept|reject[,run=MS][,stages=N][,fail][,code=N][,nocancel]\n"
    "                         [,silentcancel][,winddown=MS][,decide=MS][,message=TEXT]\n"
    "  --exception MS=CODE    publish errornum CODE on /exception_handle MS after the start (repeatable)\n"
    "  --state-interval MS    period of the state topics (default 100; 0: never)\n"
    "  --result-timeout MS    how long an ended task's result stays available (default 900000)\n"
    "  --run-time SECONDS     end after this long (default 0: at SIGINT or SIGTERM)\n"
    "  --node-name NAME       node name (default sim_arm)\n"
    "  --name-prefix PREFIX   put PREFIX (such as /t1) before every service, action and topic name\n"
    "  --end-with-stdin       end also when standard input reaches its end (a parent holding a pipe)\n"
    "  --quiet                print only the ready and done lines\n"
    "  -h, --help             this text\n"
    "\n"
    "Without a script every service answers ok and a task runs 200 ms in 2 stages, then succeeds.\n";

// Serializes lines from the observation callback and from the main thread. Each line is flushed at
// once, so a parent reading the pipe sees it as it happens.
std::mutex print_mu;

void Print(const std::string& line) {
  std::lock_guard lock(print_mu);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void UsageError(const std::string& what) {
  std::fprintf(stderr, "sim_arm: %s\n\n%s", what.c_str(), kUsage);
  std::exit(2);
}

// Parses the whole of text as a T within [low, high], or ends the process with a usage error. For
// example, "", "12x", "-1" for an unsigned T, and 233 for --domain all fail.
template <class T>
T Number(std::string_view option, std::string_view text, T low, T high) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    UsageError(std::string(option) + ": \"" + std::string(text) + "\" is not a number from " +
               std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

struct ScheduledException {
  std::chrono::milliseconds at;
  std::int32_t errornum;
};

// Answers keep their command-line order and are applied in that order after the start; a later
// --task replaces an earlier one.
struct CommandLine {
  sim_arm::Options options;
  std::vector<std::pair<std::string, sim_arm::Answer>> answers;
  std::optional<sim_arm::Task> task;
  std::vector<ScheduledException> exceptions;
  std::chrono::seconds run_time{0};
  std::string dds_config;
  bool quiet = false;
  bool end_with_stdin = false;
};

CommandLine Parse(int argc, char** argv) {
  CommandLine cl;
  // The environment's domain id is the default, overridden by --domain.
  cl.options.domain_id = ros::DomainIdFromEnvironment();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (arg == "--quiet") {
      cl.quiet = true;
      continue;
    }
    if (arg == "--end-with-stdin") {
      cl.end_with_stdin = true;
      continue;
    }
    // Every option not handled above takes a value. So a trailing value-less argument fails here,
    // and an unknown option is reported only after its following argument has been taken.
    if (i + 1 >= argc) UsageError("unknown option or missing value: " + std::string(arg));
    const std::string_view value = argv[++i];
    if (arg == "--domain") {
      cl.options.domain_id = Number<std::uint32_t>(arg, value, 0, 232);
    } else if (arg == "--dds-config") {
      cl.dds_config = value;
    } else if (arg == "--answer") {
      auto answer = sim_arm::ParseServiceAnswer(value);
      if (!answer.ok()) UsageError("--answer " + answer.error().message());
      cl.answers.push_back(std::move(*answer));
    } else if (arg == "--task") {
      auto task = sim_arm::ParseTask(value);
      if (!task.ok()) UsageError("--task " + task.error().message());
      cl.task = std::move(*task);
    } else if (arg == "--exception") {
      // Splits at the first '='; for example, "1500=7" schedules errornum 7 at 1.5 s after the
      // start.
      const std::size_t eq = value.find('=');
      if (eq == std::string_view::npos)
        UsageError("--exception: expected MS=CODE, got \"" + std::string(value) + "\"");
      cl.exceptions.push_back(
          {std::chrono::milliseconds(Number<std::int64_t>(arg, value.substr(0, eq), 0, 86400000)),
           Number<std::int32_t>(arg, value.substr(eq + 1), INT32_MIN, INT32_MAX)});
    } else if (arg == "--state-interval") {
      cl.options.state_interval = std::chrono::milliseconds(Number<std::int64_t>(arg, value, 0, 3600000));
    } else if (arg == "--result-timeout") {
      cl.options.result_timeout = std::chrono::milliseconds(Number<std::int64_t>(arg, value, 0, 86400000));
    } else if (arg == "--run-time") {
      cl.run_time = std::chrono::seconds(Number<std::int64_t>(arg, value, 0, 31536000));
    } else if (arg == "--name-prefix") {
      cl.options.prefix = value;
    } else if (arg == "--node-name") {
      cl.options.node_name = value;
    } else {
      UsageError("unknown option: " + std::string(arg));
    }
  }
  return cl;
}

// Never DDS with its default discovery: that would reach every interface of the machine.
void SetDdsConfiguration(const std::string& file) {
  // Without a file, an already set, non-empty CYCLONEDDS_URI is used as it is.
  if (file.empty()) {
    const char* uri = std::getenv("CYCLONEDDS_URI");
    if (uri == nullptr || *uri == '\0') UsageError("give --dds-config or set CYCLONEDDS_URI");
    return;
  }
  std::error_code ec;
  const auto path = std::filesystem::absolute(file, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec)) UsageError("--dds-config: no such file: " + file);
  // Overwrites any CYCLONEDDS_URI with a file URI of the absolute path; main calls this before
  // SimArm::Start.
  setenv("CYCLONEDDS_URI", ("file://" + path.string()).c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl = Parse(argc, argv);
  SetDdsConfiguration(cl.dds_config);

  // The signals that end the run are taken by this thread only; every thread started later
  // inherits the mask.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  // Blocked signals stay pending until sigwait or sigtimedwait in the loop below takes them, so no
  // signal handler is needed.
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  cl.options.keep_observations = false;  // printed, not kept: a demo may run for hours
  if (!cl.quiet) cl.options.on_observation = [](const sim_arm::Observation& o) { Print(o.Line()); };
  auto arm = sim_arm::SimArm::Start(cl.options);
  if (!arm.ok()) {
    std::fprintf(stderr, "sim_arm: cannot start: %s\n", arm.error().message().c_str());
    return 1;
  }
  // Scripts are set before the ready line is printed.
  for (const auto& [service, answer] : cl.answers) (*arm)->SetAnswer(service, answer);
  if (cl.task) (*arm)->SetTask(*cl.task);
  Print("sim_arm ready domain=" + std::to_string(cl.options.domain_id) +
        " node=" + (*arm)->node()->fully_qualified_name());

  if (cl.end_with_stdin) {
    // Detached: at the end of main it may still sit in read(), which the process exit ends.
    std::thread([] {
      char buf[256];
      // Reads and discards input until end of input or a read error, then sends SIGTERM; the main
      // thread's wait takes it like a signal from outside.
      while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
      }
      kill(getpid(), SIGTERM);
    }).detach();
  }

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  // Sorted by time so next walks them in order. Each loop pass waits for whichever comes first:
  // the next exception or the end of the run.
  std::sort(cl.exceptions.begin(), cl.exceptions.end(),
            [](const auto& a, const auto& b) { return a.at < b.at; });
  auto next = cl.exceptions.begin();
  for (;;) {
    std::optional<Clock::time_point> until;
    if (cl.run_time.count() > 0) until = start + cl.run_time;
    // An exception strictly before the run's end moves the deadline to it; one at or after the end
    // leaves the run's end as the deadline.
    if (next != cl.exceptions.end() && (!until || start + next->at < *until)) until = start + next->at;
    if (until && Clock::now() >= *until) {
      // With --run-time 5 and exceptions at 2000 and 7000 ms, the first is published at 2 s. At 5
      // s the 7000 ms one lies past the deadline and the loop ends. One at exactly 5000 ms is not
      // past it, so it is published before the loop ends.
      if (next == cl.exceptions.end() || start + next->at > *until) break;  // the run time is over
      core::Status st = (*arm)->PublishException(next->errornum);
      if (!cl.quiet) {
        Print("publish /exception_handle {errornum: " + std::to_string(next->errornum) + "}" +
              (st.ok() ? "" : " failed: " + st.message()));
      }
      ++next;
      continue;
    }
    int sig;
    // With no run time and no exception left, only SIGINT or SIGTERM ends the run.
    if (!until) {
      sigwait(&ending, &sig);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*until - Clock::now());
    const timespec wait{static_cast<time_t>(left.count() / 1000000000),
                        static_cast<long>(left.count() % 1000000000)};
    // A caught signal ends the run. A timeout or an interrupted wait goes round the loop again,
    // which then finds the deadline reached. A deadline already past skips the wait.
    if (left.count() > 0 && sigtimedwait(&ending, nullptr, &wait) > 0) break;
  }
  // Destroys the simulated arm first, so the done line comes after its shutdown.
  arm->reset();
  Print("sim_arm done");
  return 0;
}
