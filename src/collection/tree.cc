/*
 * Places evaluable nodes into the oneofs of filter trees by reflection. SetRoot, SetLeft and
 * SetRight give the oneof's name and the place used in errors. Set finds the alternative whose
 * message type matches the node's kind.
 */
#include <string>

#include "collection/filter.h"
#include "collection/kinds.h"

namespace collection {
namespace {

using google::protobuf::Message;

// Places `node` into the alternative of the oneof `name` that holds its kind.
core::Status Set(Message& holder, const char* name, const char* place, Message* node) {
  const auto* reflection = holder.GetReflection();
  const auto* oneof = holder.GetDescriptor()->FindOneofByName(name);
  if (node == nullptr) {
    reflection->ClearOneof(&holder, oneof);
    return {};
  }
  const google::protobuf::FieldDescriptor* alternative = nullptr;
  // VisitEvaluable never calls the lambda for kinds outside the six, so a normal condition finds
  // no alternative even when the oneof has one for it.
  internal::VisitEvaluable(*node, [&](auto& typed) {
    for (int i = 0; i < oneof->field_count(); ++i) {
      if (oneof->field(i)->message_type() == typed.GetDescriptor()) alternative = oneof->field(i);
    }
  });
  if (alternative == nullptr) {
    return core::Error::Plain(std::string("Filtering.") + place + " cannot be assigned to type " +
                              node->GetDescriptor()->full_name());
  }
  // The holder takes ownership only here, after the kind check, so a refused node stays with the
  // caller.
  reflection->SetAllocatedMessage(&holder, node, alternative);
  return {};
}

}  // namespace

core::Status SetRoot(infoblox::api::Filtering& filtering, Message* node) {
  return Set(filtering, "root", "Root", node);
}

core::Status SetLeft(infoblox::api::LogicalOperator& op, Message* node) {
  return Set(op, "left", "Left", node);
}

core::Status SetRight(infoblox::api::LogicalOperator& op, Message* node) {
  return Set(op, "right", "Right", node);
}

}  // namespace collection
