#pragma once

// How an action `/a` appears on the graph: three services and two topics under "/a/_action/".

#include <string>
#include <string_view>

#include "core/status.h"
#include "ros/qos.h"

namespace ros {

class Node;

struct ActionNames {
  std::string action;       // "/a"
  std::string send_goal;    // "/a/_action/send_goal"
  std::string get_result;   // "/a/_action/get_result"
  std::string cancel_goal;  // "/a/_action/cancel_goal"
  std::string feedback;     // "/a/_action/feedback"
  std::string status;       // "/a/_action/status"
};

// The fully qualified names of `action` used on `node`.
core::Result<ActionNames> ResolveActionNames(const Node& node, std::string_view action);

// The status topic keeps the last status array for late joiners: reliable, transient local, depth 1.
QoS ActionStatusQoS();

}  // namespace ros
