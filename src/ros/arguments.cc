/*
 * Splits a command line into ROS arguments and the program's own, and validates the ROS part into
 * an Arguments value. ParseArguments walks the list once with a flag that "--ros-args" sets and
 * "--" clears. Inside a ROS section each option takes its value from the next element. The first
 * bad or unsupported option aborts the whole parse with kInvalidArgument.
 */
#include "ros/arguments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "ros/names.h"

namespace ros {

namespace {

core::Error Bad(const std::string& what) {
  return core::Error::Status(core::Code::kInvalidArgument, "ROS arguments: " + what);
}

// Returns the upper-cased text when it names one of the five levels, so "Warn" gives "WARN"; any
// other text gives none.
std::optional<std::string> Level(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  for (const char* known : {"DEBUG", "INFO", "WARN", "ERROR", "FATAL"}) {
    if (upper == known) return upper;
  }
  return std::nullopt;
}

bool IsLogSwitch(std::string_view arg) {
  static constexpr std::array<std::string_view, 6> kSwitches = {
      "--enable-rosout-logs",  "--disable-rosout-logs",      "--enable-stdout-logs",
      "--disable-stdout-logs", "--enable-external-lib-logs", "--disable-external-lib-logs"};
  return std::find(kSwitches.begin(), kSwitches.end(), arg) != kSwitches.end();
}

}  // namespace

core::Result<Arguments> ParseArguments(const std::vector<std::string>& args) {
  Arguments out;
  bool ros = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--ros-args") {
      ros = true;
      continue;
    }
    // Outside a ROS section every element is kept for the program in order, including a "--" that
    // closes no section.
    if (!ros) {
      out.unparsed.push_back(arg);
      continue;
    }
    if (arg == "--") {
      ros = false;
      continue;
    }
    // Pre-increments i so that the value is consumed and not examined again as an option; returns
    // null when the option is the last element.
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (arg == "--log-level") {
      const std::string* v = value();
      if (v == nullptr) return Bad("--log-level needs a level");
      // With ":=" the part before it names the logger, and only the part after it is checked as a
      // level. So "arm:=debug" sets logger_levels["arm"] to "DEBUG", while "debug" alone sets
      // log_level.
      const std::size_t assign = v->find(":=");
      const auto level =
          Level(assign == std::string::npos ? std::string_view(*v) : std::string_view(*v).substr(assign + 2));
      if (!level) return Bad("unknown log level in '" + *v + "'");
      // A later --log-level overrides an earlier one, both for the default logger and per named
      // logger.
      if (assign == std::string::npos) {
        out.log_level = *level;
      } else {
        out.logger_levels[v->substr(0, assign)] = *level;
      }
    } else if (arg == "-e" || arg == "--enclave") {
      const std::string* v = value();
      if (v == nullptr) return Bad(arg + " needs a name");
      if (auto st = names::ValidateNamespace(*v); !st.ok()) return Bad("enclave: " + st.message());
      out.enclave = *v;
    } else if (IsLogSwitch(arg)) {
      // Accepted for compatibility; this layer publishes no rosout and writes no ROS log of its own.
    } else if (arg == "-r" || arg == "--remap" || arg == "-p" || arg == "--param" || arg == "--params-file" ||
               arg == "--log-config-file") {
      return Bad("'" + arg + "' is not supported here");
    } else {
      return Bad("unknown ROS argument '" + arg + "'");
    }
  }
  return out;
}

}  // namespace ros
