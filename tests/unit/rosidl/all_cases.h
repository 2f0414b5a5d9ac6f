/*
 * Gathers the sample case lists of every generated package into single vectors, so that tests can
 * iterate over all messages, services or actions. Each All*Cases function concatenates the
 * per-package spans in a fixed order. RegisterEverything calls the RegisterAll of each package
 * included here with a register header. Tests call it before building types, as in a suite's
 * SetUpTestSuite.
 */
#pragma once

// Every generated package of the project, for tests that run over all types.

#include <span>
#include <string>
#include <vector>

#include "action_msgs/native/samples.h"
#include "armctl_test_msgs/native/register.h"
#include "armctl_test_msgs/native/samples.h"
#include "builtin_interfaces/native/samples.h"
#include "geometry_msgs/native/samples.h"
#include "nav_msgs/native/samples.h"
#include "rmw_dds_common/native/register.h"
#include "rmw_dds_common/native/samples.h"
#include "sensor_msgs/native/register.h"
#include "sensor_msgs/native/samples.h"
#include "std_msgs/native/samples.h"
#include "std_srvs/native/register.h"
#include "std_srvs/native/samples.h"
#include "unique_identifier_msgs/native/samples.h"
#include "varnel_protocol/native/register.h"
#include "varnel_protocol/native/samples.h"

namespace rosidl_samples {

inline void RegisterEverything() {
  varnel_protocol::RegisterAll();
  sensor_msgs::RegisterAll();
  std_srvs::RegisterAll();
  rmw_dds_common::RegisterAll();
  armctl_test_msgs::RegisterAll();
}

// Copies the elements of part onto the end of all, so the order of the calls fixes the order of
// the cases.
template <typename T>
void Append(std::vector<T>& all, std::span<const T> part) {
  all.insert(all.end(), part.begin(), part.end());
}

inline std::vector<TypeCase> AllMessageCases() {
  std::vector<TypeCase> all;
  Append(all, builtin_interfaces_MessageCases());
  Append(all, std_msgs_MessageCases());
  Append(all, geometry_msgs_MessageCases());
  Append(all, sensor_msgs_MessageCases());
  Append(all, nav_msgs_MessageCases());
  Append(all, std_srvs_MessageCases());
  Append(all, unique_identifier_msgs_MessageCases());
  Append(all, action_msgs_MessageCases());
  Append(all, rmw_dds_common_MessageCases());
  Append(all, varnel_protocol_MessageCases());
  Append(all, armctl_test_msgs_MessageCases());
  return all;
}

inline std::vector<ServiceCase> AllServiceCases() {
  std::vector<ServiceCase> all;
  Append(all, std_srvs_ServiceCases());
  Append(all, action_msgs_ServiceCases());
  Append(all, varnel_protocol_ServiceCases());
  Append(all, armctl_test_msgs_ServiceCases());
  return all;
}

inline std::vector<ActionCase> AllActionCases() {
  std::vector<ActionCase> all;
  Append(all, varnel_protocol_ActionCases());
  Append(all, armctl_test_msgs_ActionCases());
  return all;
}

// A test name made of the interface name ("geometry_msgs/msg/Pose" -> "geometry_msgs_msg_Pose").
inline std::string TestName(std::string_view name) {
  // Only '/' is replaced. Every other character, underscores included, is kept as it is.
  std::string out(name);
  for (char& c : out) {
    if (c == '/') c = '_';
  }
  return out;
}

}  // namespace rosidl_samples
