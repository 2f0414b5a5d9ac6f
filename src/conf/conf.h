#pragma once

#include <string>

#include "conf/config.h"

namespace conf {

// The process configuration. Written once by SetConfig during start-up, before any other thread
// exists, and read-only afterwards, so readers need no lock. All zero until then.
const Config& Conf();

// Loads the run-configuration file at `path` and the environment file into Conf() and logs the
// result, in this order:
//   info  "Use config file <path>" (the process's first record: it creates the logger)
//   fatal "read config file fail :<error>"            the run file cannot be read
//   fatal "unmarshal config file fail :<error>"       it is not YAML of the model
//   error "envs config file is not exist, use default envs config TEST :<error>"
//         only when the environment file (setting ARMCTL_ENV_CONFIG) does not exist; then the
//         fall-back (setting ARMCTL_ENV_CONFIG_FALLBACK) is read instead
//   fatal "read envs config file fail :<error>"       the chosen environment file cannot be read
//   fatal "unmarshal envs config file fail :<error>"  it is not YAML of the model
//   info  the whole configuration, rendered as a record ("{{{...} ...}}")
// A fatal record ends the process with status 1. Returns only with the configuration loaded.
void SetConfig(const std::string& path);

// The environment file SetConfig read (the configured one or its fall-back); empty until then.
const std::string& EnvsConfigPath();

// Replaces the configuration without reading files: for tests and tools, before any reader runs.
void InstallConfig(Config config);

}  // namespace conf
