#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "configure/grpc_endpoint.h"

// The process configuration: the run-configuration file (RunConfig) and the environment file
// (EnvsConfig). Members carry the files' key names. A missing key leaves its member zero (empty text,
// 0, false, empty list); keys the model does not know are ignored.
//
// Each record has LogFields, so a configuration logged with "%v" renders as its fields in declaration
// order inside braces, lists in brackets, texts bare, e.g. "{{{debug  0 ...} ...}}".
namespace conf {

struct ServerConfig {
  std::string RunMode;                        // "debug" in any letter case enables debug records
  std::string ServerHost;                     // accepted, not used
  std::int64_t HttpPort = 0;                  // accepted, not used
  std::int64_t AllowDelay = 0;                // ms; warning threshold of the estimated one-way delay
  std::vector<std::string> Topics;            // ROS topics subscribed while a teleoperation stream is open
  std::int64_t SendStateDataInterval = 0;     // ms between two state pushes
  std::int64_t SessionHeartbeatInterval = 0;  // s between two session heart beats
  std::int64_t HeartNotRecvAllow = 0;         // s without an acknowledgement before the liveness warning
  std::int64_t SendMainArmJointInterval = 0;  // ms between re-publications of the master-arm joints
  std::uint16_t LowerHook = 0;                // servo values
  std::uint16_t PutAwayHook = 0;
  std::uint16_t StartRotate = 0;
  std::uint16_t StopRotate = 0;

  friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};

struct RunConfig {
  ServerConfig Server;

  friend bool operator==(const RunConfig&, const RunConfig&) = default;
};

// Endpoints of the environment file. IsSecure is read but no connection looks at it: every
// connection of the server uses TLS.
struct ApiServer {
  configure::GrpcEndpoint Addr;

  friend bool operator==(const ApiServer&, const ApiServer&) = default;
};
struct GormServer {
  configure::GrpcEndpoint Addr;

  friend bool operator==(const GormServer&, const GormServer&) = default;
};
struct Tunnel {
  configure::GrpcEndpoint Addr;  // target of both reverse tunnels

  friend bool operator==(const Tunnel&, const Tunnel&) = default;
};
struct SessionServer {
  configure::GrpcEndpoint Addr;  // target of the session-management client

  friend bool operator==(const SessionServer&, const SessionServer&) = default;
};

struct EnvsConfig {
  conf::ApiServer ApiServer;
  conf::GormServer GormServer;
  conf::Tunnel Tunnel;
  conf::SessionServer SessionServer;

  friend bool operator==(const EnvsConfig&, const EnvsConfig&) = default;
};

struct Config {
  conf::RunConfig RunConfig;
  conf::EnvsConfig EnvsConfig;

  friend bool operator==(const Config&, const Config&) = default;
};

inline auto LogFields(const ServerConfig& c) {
  return std::tie(c.RunMode, c.ServerHost, c.HttpPort, c.AllowDelay, c.Topics, c.SendStateDataInterval,
                  c.SessionHeartbeatInterval, c.HeartNotRecvAllow, c.SendMainArmJointInterval, c.LowerHook,
                  c.PutAwayHook, c.StartRotate, c.StopRotate);
}
inline auto LogFields(const RunConfig& c) { return std::tie(c.Server); }
inline auto LogFields(const ApiServer& c) { return std::tie(c.Addr); }
inline auto LogFields(const GormServer& c) { return std::tie(c.Addr); }
inline auto LogFields(const Tunnel& c) { return std::tie(c.Addr); }
inline auto LogFields(const SessionServer& c) { return std::tie(c.Addr); }
inline auto LogFields(const EnvsConfig& c) {
  return std::tie(c.ApiServer, c.GormServer, c.Tunnel, c.SessionServer);
}
inline auto LogFields(const Config& c) { return std::tie(c.RunConfig, c.EnvsConfig); }

}  // namespace conf
