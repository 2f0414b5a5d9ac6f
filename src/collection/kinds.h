#pragma once

#include <type_traits>

#include "query/collection_operators.pb.h"

namespace collection::internal {

template <typename Kind, typename Node, typename Fn>
bool VisitAs(Node& node, Fn& fn) {
  using Target = std::conditional_t<std::is_const_v<Node>, const Kind, Kind>;
  auto* typed = dynamic_cast<Target*>(&node);
  if (typed == nullptr) return false;
  fn(*typed);
  return true;
}

// Calls `fn` with `node` as the evaluable kind it is (a LogicalOperator or one of the five evaluable
// conditions) and gives true; gives false for any other kind, the normal conditions included.
template <typename Node, typename Fn>
bool VisitEvaluable(Node& node, Fn&& fn) {
  return VisitAs<infoblox::api::LogicalOperator>(node, fn) ||
         VisitAs<infoblox::api::StringCondition>(node, fn) ||
         VisitAs<infoblox::api::NumberCondition>(node, fn) ||
         VisitAs<infoblox::api::NullCondition>(node, fn) ||
         VisitAs<infoblox::api::StringArrayCondition>(node, fn) ||
         VisitAs<infoblox::api::NumberArrayCondition>(node, fn);
}

}  // namespace collection::internal
