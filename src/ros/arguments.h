#pragma once

// The command-line arguments a ROS context is initialised with, parsed as ROS 2 parses them:
// everything between "--ros-args" and "--" (or the end) is for ROS, the rest is the program's own.
//
// Understood: "--log-level <level>" and "--log-level <logger>:=<level>" (debug, info, warn, error,
// fatal, in any letter case), "-e"/"--enclave <name>", and the switches "--enable-/--disable-" +
// "rosout-logs", "stdout-logs", "external-lib-logs" (accepted; this layer has no rosout). Remapping
// and parameters are not supported by this layer and are refused rather than ignored, as is any
// unknown ROS argument.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/status.h"

namespace ros {

struct Arguments {
  // Level of the default logger, in upper case ("INFO"); empty when not given.
  std::optional<std::string> log_level;
  // Levels of named loggers.
  std::map<std::string, std::string> logger_levels;
  // The security enclave announced in the participant's user data.
  std::string enclave = "/";
  // Arguments outside the ROS sections, in order.
  std::vector<std::string> unparsed;
};

core::Result<Arguments> ParseArguments(const std::vector<std::string>& args);

}  // namespace ros
