/*
 * Derives an action's five graph names from its resolved name, and the status topic's QoS.
 */
#include "ros/action/action_names.h"

#include "ros/node.h"

namespace ros {

core::Result<ActionNames> ResolveActionNames(const Node& node, std::string_view action) {
  auto name = node.Resolve(action);
  if (!name.ok()) return name.error();
  // For "/a", base is "/a/_action/", giving "/a/_action/send_goal" and so on.
  const std::string base = *name + "/_action/";
  return ActionNames{
      *name,          base + "send_goal", base + "get_result", base + "cancel_goal", base + "feedback",
      base + "status"};
}

QoS ActionStatusQoS() {
  QoS qos;
  qos.depth = 1;
  qos.durability = QoS::Durability::kTransientLocal;
  return qos;
}

}  // namespace ros
