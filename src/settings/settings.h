#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Deployment settings: environment variables whose defaults are the paths the robot platform fixes,
// so that a robot needs none of them and a test or a development machine can point elsewhere. The
// README's "Settings" section lists every one.
namespace settings {

struct Setting {
  std::string_view name;           // environment variable
  std::string_view default_value;  // used when the variable is unset or empty
};

// The environment file, and the file read instead when it does not exist.
inline constexpr Setting kEnvConfig{"ARMCTL_ENV_CONFIG", "/opt/varnel/envs_config/domain-name.yaml"};
inline constexpr Setting kEnvConfigFallback{"ARMCTL_ENV_CONFIG_FALLBACK",
                                            "/opt/ros/humble/share/vornak/conf/envs-config.yaml"};
// Trust roots of every TLS connection.
inline constexpr Setting kCaFile{"ARMCTL_CA_FILE", "/etc/ssl/certs/ca-certificates.crt"};
// The hardware-identity library: a soname searched the dynamic loader's usual way, or a path.
inline constexpr Setting kHardwareLib{"ARMCTL_HARDWARE_LIB", "libvarnel-hardware.so.3"};
// Any value but empty or "0": load and log the configuration, check its intervals and cloud
// endpoints, the DDS environment, the CA bundle and the robot id, then end (status 0, or 1 when a
// check fails) instead of starting the server (a configuration check for deployments and tests).
inline constexpr Setting kConfigCheck{"ARMCTL_CONFIG_CHECK", ""};

// How long a ROS service call waits for its answer, in milliseconds (a positive decimal number): a
// reply lost on the way then fails the call instead of holding its thread for good.
inline constexpr Setting kRosCallTimeout{"ARMCTL_ROS_CALL_TIMEOUT_MS", "10000"};

// How many calls one tunnel serves at once (a positive decimal number). Each call holds a thread, so
// a call beyond them is refused with RESOURCE_EXHAUSTED: one peer cannot take every thread the
// process may start.
inline constexpr Setting kTunnelMaxStreams{"ARMCTL_TUNNEL_MAX_STREAMS", "100"};

// The setting's value from the environment, or its default.
std::string Value(const Setting& setting);

// A setting holding a positive number of milliseconds; a value that is not one gives the default.
std::chrono::milliseconds Milliseconds(const Setting& setting);

// A setting holding a positive count (at most a million); a value that is not one gives the default.
std::int64_t Count(const Setting& setting);

// Whether a switch-like setting is on: set, not empty and not "0".
bool Enabled(const Setting& setting);

// A setting whose value is set but not one it takes.
struct Refused {
  std::string_view name;
  std::string value;
  std::string accepts;  // what the setting takes, its default included
};

// The first setting of this header whose value is malformed or out of range, if any. Settings that
// name a file or a library take any text; whether it serves is found out where it is used.
std::optional<Refused> FirstRefused();

}  // namespace settings
