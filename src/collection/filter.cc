/*
 * Evaluates a filtering tree against an object. Filter on the top Filtering hands the whole tree
 * to the object's matcher when there is one, or else evaluates its "root" oneof. Alternative reads
 * a oneof by reflection and sends the held node to Evaluate for logical operators, or to the
 * Filter overload of its condition type, counting depth to cap the nesting. A condition reads the
 * field named by its path's first element and compares by type; is_negative inverts the outcome,
 * and any error ends the whole evaluation.
 */
#include "collection/filter.h"

#include <re2/re2.h>

#include <algorithm>
#include <type_traits>

#include "collection/kinds.h"
#include "schemas/schemas.h"
#include "unitext/unitext.h"

namespace collection {
namespace {

using google::protobuf::RepeatedPtrField;
using infoblox::api::Filtering;
using infoblox::api::LogicalOperator;
using infoblox::api::NullCondition;
using infoblox::api::NumberArrayCondition;
using infoblox::api::NumberCondition;
using infoblox::api::StringArrayCondition;
using infoblox::api::StringCondition;

FilterResult Passes(bool passes) { return {passes, std::nullopt}; }
FilterResult Fails(FilterError error) { return {false, std::move(error)}; }

FilterResult NotAnExpression(const std::string& kind) {
  return Fails(TextError{kind + " type does not implement FilteringExpression"});
}

// Declared ahead because Alternative and Evaluate call each other.
FilterResult Evaluate(const LogicalOperator& node, const Object& object, int depth);

// Evaluates the node that the oneof `name` of `holder` holds, `depth` nodes below the top (the root
// node is at depth 1). A set alternative of a kind the evaluator does not evaluate is named by its
// field, an unset one by "<nil>".
FilterResult Alternative(const google::protobuf::Message& holder, const char* name, const Object& object,
                         int depth) {
  const auto* reflection = holder.GetReflection();
  // GetOneofFieldDescriptor gives null when no alternative of the oneof is set, which is reported
  // as "<nil>".
  const auto* field =
      reflection->GetOneofFieldDescriptor(holder, holder.GetDescriptor()->FindOneofByName(name));
  if (field == nullptr) return NotAnExpression("<nil>");
  // With the root at depth 1, a tree exactly kMaxFilterDepth levels deep passes, and a node one
  // level deeper fails before it is evaluated.
  if (depth > kMaxFilterDepth) {
    return Fails(TextError{"filter tree is deeper than " + std::to_string(kMaxFilterDepth) + " levels"});
  }
  FilterResult result;
  // VisitEvaluable calls this with the concrete node type; a logical operator keeps the current
  // depth through Evaluate, because Filter(LogicalOperator) would restart at depth 1.
  const auto evaluate = [&](const auto& node) {
    if constexpr (std::is_same_v<std::decay_t<decltype(node)>, LogicalOperator>) {
      result = Evaluate(node, object, depth);
    } else {
      result = Filter(node, object);
    }
  };
  // false means the held message is of no evaluable kind, and it is then named by its field's full
  // name.
  if (internal::VisitEvaluable(reflection->GetMessage(holder, field), evaluate)) return result;
  return NotAnExpression(field->full_name());
}

FilterResult Evaluate(const LogicalOperator& node, const Object& object, int depth) {
  const FilterResult left = Alternative(node, "left", object, depth + 1);
  if (left.error) return Fails(*left.error);
  const int type = node.type();
  // Short-circuit: AND with a failing left, or OR with a passing left, is decided without
  // evaluating right, so an error there goes unseen. Then is_negative inverts it, e.g. a negated
  // AND whose left fails passes.
  if (type == LogicalOperator::AND && !left.passes) return Passes(node.is_negative());
  if (type == LogicalOperator::OR && left.passes) return Passes(!node.is_negative());
  const FilterResult right = Alternative(node, "right", object, depth + 1);
  if (right.error) return Fails(*right.error);
  // Otherwise right decides, inverted by is_negative: e.g. a plain AND whose left passes and whose
  // right fails gives false.
  return Passes(right.passes != node.is_negative());
}

// Only the first element of a path names a field. An empty path names none: filters come from
// peers, and such a condition must fail like any other condition that finds no field.
FieldValue Lookup(const Object& object, const RepeatedPtrField<std::string>& path) {
  if (path.empty()) return {};
  return object.Field(path[0]);
}

FilterResult TypeMismatch(const char* req_type, const RepeatedPtrField<std::string>& path) {
  return Fails(TypeMismatchError{req_type, {path.begin(), path.end()}});
}

FilterResult Unsupported(const char* type, const google::protobuf::EnumDescriptor* ops, int op) {
  return Fails(UnsupportedOperatorError{type, schemas::EnumName(ops, op)});
}

}  // namespace

FilterResult Filter(const Filtering* filtering, const Object& object) {
  if (filtering == nullptr) return Passes(true);
  // A matcher on the object takes over the whole tree, so neither this file's evaluation nor its
  // depth limit applies.
  if (const Matcher* m = object.matcher()) return m->Match(*filtering);
  return Alternative(*filtering, "root", object, 1);
}

// A logical operator evaluated on its own starts at depth 1, as if it were the root.
FilterResult Filter(const LogicalOperator& node, const Object& object) { return Evaluate(node, object, 1); }

FilterResult Filter(const StringCondition& node, const Object& object) {
  const FieldValue field = Lookup(object, node.field_path());
  const auto* text = std::get_if<std::string>(&field.value);
  if (text == nullptr) return TypeMismatch("string", node.field_path());
  const std::string_view s = *text;
  const std::string_view v = node.value();
  bool passes = false;
  switch (node.type()) {
    case StringCondition::EQ:
      passes = s == v;
      break;
    case StringCondition::MATCH: {
      // Patterns come from outside: RE2 runs in linear time and bounds its memory.
      const RE2 pattern(v, RE2::Quiet);
      if (!pattern.ok()) return Fails(TextError{pattern.error()});
      // PartialMatch succeeds when the pattern matches anywhere in s, so a whole-string match
      // needs anchors in the pattern.
      passes = RE2::PartialMatch(s, pattern);
      break;
    }
    case StringCondition::GT:
      passes = s > v;
      break;
    case StringCondition::GE:
      passes = s >= v;
      break;
    case StringCondition::LT:
      passes = s < v;
      break;
    case StringCondition::LE:
      passes = s <= v;
      break;
    case StringCondition::IEQ:
      passes = unitext::ToLower(s) == unitext::ToLower(v);
      break;
    default:
      return Unsupported("string", infoblox::api::StringCondition_Type_descriptor(), node.type());
  }
  return Passes(passes != node.is_negative());
}

FilterResult Filter(const NumberCondition& node, const Object& object) {
  const FieldValue field = Lookup(object, node.field_path());
  const auto* number = std::get_if<double>(&field.value);
  if (number == nullptr) return TypeMismatch("number", node.field_path());
  const double x = *number;
  const double v = node.value();
  bool passes = false;
  switch (node.type()) {
    case NumberCondition::EQ:
      // Doubles are compared exactly; a NaN on either side fails every operator before negation.
      passes = x == v;
      break;
    case NumberCondition::GT:
      passes = x > v;
      break;
    case NumberCondition::GE:
      passes = x >= v;
      break;
    case NumberCondition::LT:
      passes = x < v;
      break;
    case NumberCondition::LE:
      passes = x <= v;
      break;
    default:
      return Unsupported("number", infoblox::api::NumberCondition_Type_descriptor(), node.type());
  }
  return Passes(passes != node.is_negative());
}

FilterResult Filter(const NullCondition& node, const Object& object) {
  const FieldValue field = Lookup(object, node.field_path());
  // Only a field reported nullable can be tested; an absent field passes unless the condition is
  // negated.
  if (!field.nullable) return TypeMismatch("nullable", node.field_path());
  return Passes(field.absent != node.is_negative());
}

FilterResult Filter(const StringArrayCondition& node, const Object& object) {
  const FieldValue field = Lookup(object, node.field_path());
  const auto* text = std::get_if<std::string>(&field.value);
  if (text == nullptr) return TypeMismatch("string", node.field_path());
  if (node.type() != StringArrayCondition::IN) {
    return Unsupported("[]string", infoblox::api::StringArrayCondition_Type_descriptor(), node.type());
  }
  const auto& values = node.values();
  // Linear search; an empty values list never matches, so a negated IN over it passes.
  const bool found = std::find(values.begin(), values.end(), *text) != values.end();
  return Passes(found != node.is_negative());
}

FilterResult Filter(const NumberArrayCondition& node, const Object& object) {
  const FieldValue field = Lookup(object, node.field_path());
  const auto* number = std::get_if<double>(&field.value);
  if (number == nullptr) return TypeMismatch("number", node.field_path());
  if (node.type() != NumberArrayCondition::IN) {
    return Unsupported("number", infoblox::api::NumberArrayCondition_Type_descriptor(), node.type());
  }
  const auto& values = node.values();
  // == on doubles, so a field of 1 matches a listed 1.0, while NaN matches nothing.
  const bool found = std::find(values.begin(), values.end(), *number) != values.end();
  return Passes(found != node.is_negative());
}

}  // namespace collection
