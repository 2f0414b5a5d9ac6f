#pragma once

#include "collection/filter_result.h"
#include "collection/object.h"
#include "core/status.h"
#include "query/collection_operators.pb.h"

// In-memory evaluation of filter trees. Evaluation only reads the tree and the object; any number of
// evaluations may run at once while nobody changes either. Every failure ends the whole evaluation
// with passes = false.
namespace collection {

// How deep the nodes of a tree may nest, the root node counting as level 1. Evaluation recurses once
// per level, so an evaluation that reaches a node below this level fails with the error "filter tree
// is deeper than 100 levels" instead of running out of stack. Every tree that protobuf decodes with
// its default recursion limit (100 nested messages) stays within it; only trees built in code can go
// deeper, and a peer would refuse to decode them anyway.
inline constexpr int kMaxFilterDepth = 100;

// An absent filter passes every object without looking at it. An object that offers a Matcher judges
// the filter itself; otherwise the root node is evaluated.
FilterResult Filter(const infoblox::api::Filtering* filtering, const Object& object);

// The left operand first; AND stops at a false left operand and OR at a true one. The result, but
// never an error, is negated by is_negative.
FilterResult Filter(const infoblox::api::LogicalOperator& node, const Object& object);

FilterResult Filter(const infoblox::api::StringCondition& node, const Object& object);
FilterResult Filter(const infoblox::api::NumberCondition& node, const Object& object);
FilterResult Filter(const infoblox::api::NullCondition& node, const Object& object);
FilterResult Filter(const infoblox::api::StringArrayCondition& node, const Object& object);
FilterResult Filter(const infoblox::api::NumberArrayCondition& node, const Object& object);

// Place `node` into a tree: a LogicalOperator or one of the five evaluable conditions. On success the
// tree owns the node itself (like protobuf's set_allocated_*); a null node clears the place. Any
// other kind is refused, the place is left as it was, and the caller keeps the node.
core::Status SetRoot(infoblox::api::Filtering& filtering, google::protobuf::Message* node);
core::Status SetLeft(infoblox::api::LogicalOperator& op, google::protobuf::Message* node);
core::Status SetRight(infoblox::api::LogicalOperator& op, google::protobuf::Message* node);

}  // namespace collection
