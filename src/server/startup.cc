#include "server/startup.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cloudpkg/cloudpkg.h"
#include "collection/camel_case.h"
#include "conf/conf.h"
#include "conf/intervals.h"
#include "log/log.h"
#include "process/exit.h"
#include "rmw_dds_common/native/register.h"
#include "rosbridge/ros.h"
#include "schemas/schemas.h"
#include "sensor_msgs/native/register.h"
#include "server/config_check.h"
#include "server/flags.h"
#include "server/online.h"
#include "settings/settings.h"
#include "std_srvs/native/register.h"
#include "tunnels/tunnel_transport.h"
#include "varnel_protocol/native/register.h"

namespace server {
namespace {

// Ends the process after a help request or a command-line error, with the message on standard error.
[[noreturn]] void ExitWithUsage(const std::string& message, int status) {
  std::fputs(message.c_str(), stderr);
  process::Exit(status);
}

std::string ParseCommandLine(int argc, char** argv) {
  FlagSet flags(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  std::string config_path;
  flags.String("c", std::string(kDefaultConfigPath), "set configuration `file`", &config_path);

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string message;
  switch (flags.Parse(args, message)) {
    case FlagSet::Outcome::kParsed:
      break;
    case FlagSet::Outcome::kHelp:
      ExitWithUsage(message, 0);
    case FlagSet::Outcome::kError:
      ExitWithUsage(message, 2);
  }
  return config_path;
}

}  // namespace

logging::Level LevelForRunMode(std::string_view run_mode) {
  constexpr std::string_view kDebug = "debug";
  if (run_mode.size() != kDebug.size()) return logging::Level::kInfo;
  for (std::size_t i = 0; i < kDebug.size(); ++i) {
    const char c = run_mode[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kDebug[i]) return logging::Level::kInfo;
  }
  return logging::Level::kDebug;
}

void RegisterRosBindings() {
  // Each package registers the packages it depends on first: the robot's package brings every
  // public package that its interfaces nest.
  varnel_protocol::RegisterAll();
  sensor_msgs::RegisterAll();
  std_srvs::RegisterAll();
  rmw_dds_common::RegisterAll();
}

std::string Initialise(int argc, char** argv) {
  if (const std::vector<std::string> missing = schemas::RegisterAll(); !missing.empty()) {
    log::Fatalf("schema files missing from the descriptor pool: %v", missing);
  }
  // The cloud package's enumeration tables and route patterns; a rule whose path does not compile
  // ends the process here.
  cloudpkg::Init();
  // The collection toolkit's two camel-case patterns are compiled once, here, for the life of the
  // process.
  (void)collection::CapitalisedWordBoundary();
  (void)collection::CapitalLetterBoundary();
  RegisterRosBindings();
  std::string config_path = ParseCommandLine(argc, argv);
  conf::SetConfig(config_path);
  if (std::optional<settings::Refused> refused = settings::FirstRefused()) {
    log::Fatalf("invalid setting %s=%s: takes %s", refused->name, logging::Quoted(refused->value),
                refused->accepts);
  }
  return config_path;
}

void WarnOfNonPositiveIntervals(const conf::ServerConfig& server) {
  for (const conf::NonPositiveInterval& interval : conf::NonPositiveIntervals(server)) {
    log::Warnf("%s: every teleoperation stream is refused", interval.Text());
  }
}

void Run() {
  WarnOfNonPositiveIntervals(conf::Conf().RunConfig.Server);
  // A failure of the ROS 2 bridge's set-up ends the process with a panic record (status 2).
  ros::SetupRos();
  ProcessParts parts = ProcessParts::WithBridge(ros::RosInstance());
  parts.session_client = session::NewSessionClientProvider();
  log::SetLevel(LevelForRunMode(conf::Conf().RunConfig.Server.RunMode));
  RunOnline(parts, tunnels::DefaultTunnelTransport());
}

int Main(int argc, char** argv) {
  Initialise(argc, argv);
  if (settings::Enabled(settings::kConfigCheck)) {
    const bool configuration =
        CheckConfiguration(conf::Conf(), conf::EnvsConfigPath(), DdsEnvironment::FromProcess());
    const bool machine = CheckMachine();
    if (!configuration || !machine) log::Fatalf("config check failed");
    return 0;
  }
  Run();
  return 0;
}

}  // namespace server
