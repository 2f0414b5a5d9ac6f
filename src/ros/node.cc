/*
 * Builds a node after checking its context, name and namespace, and keeps the node registered in
 * the context's graph from Create until destruction. Name resolution goes to names::Expand with
 * the node's name and namespace, and spinning goes to the node's own wait set, made in Create.
 */
#include "ros/node.h"

#include "ros/graph.h"
#include "ros/names.h"

namespace ros {

core::Result<std::shared_ptr<Node>> Node::Create(const std::shared_ptr<Context>& context,
                                                 std::string_view name, std::string_view ns) {
  if (!context) return core::Error::Status(core::Code::kInvalidArgument, "no context");
  if (!context->ok()) return ContextShutDown();
  if (auto st = names::ValidateNodeName(name); !st.ok()) return st.error();
  auto normalized = names::NormalizeNamespace(ns);
  if (!normalized.ok()) return normalized.error();
  auto spin_set = WaitSet::Create(context);
  if (!spin_set.ok()) return spin_set.error();

  // new is used instead of make_shared because the constructor is private.
  std::shared_ptr<Node> node(new Node());
  node->context_ = context;
  node->name_ = std::string(name);
  node->namespace_ = std::move(*normalized);
  node->spin_set_ = std::move(*spin_set);
  // The graph id is kept so the destructor can remove exactly this entry.
  node->graph_id_ = context->graph().AddNode(node->namespace_, node->name_);
  return node;
}

Node::~Node() { context_->graph().RemoveNode(graph_id_); }

std::string Node::fully_qualified_name() const {
  // Example: namespace "/" with name "arm" gives "/arm", and namespace "/a" gives "/a/arm", so the
  // root never yields a double slash.
  return namespace_ == "/" ? "/" + name_ : namespace_ + "/" + name_;
}

std::chrono::nanoseconds Node::Now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
}

core::Result<std::string> Node::Resolve(std::string_view name) const {
  return names::Expand(name, name_, namespace_);
}

core::Status Node::Spin(const core::ContextPtr& ctx) { return spin_set_->Run(ctx); }

}  // namespace ros
