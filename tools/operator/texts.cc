/*
 * Builds the operator library's log texts. Redacted copies a message and, through protobuf
 * reflection, overwrites every session token in the copy with a fixed marker string. It then
 * prints the copy in single-line text format and swaps each printed marker block for "token:
 * <redacted>". TypeName and StateName fall back to the number for values that have no enum name.
 * PushSummary strings a push's state data together from those names and two-decimal numbers.
 */
#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/text_format.h>

#include <cstdio>
#include <memory>

#include "operator.h"

namespace armop {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Written as the uuid string of each token so that its printed form can be found and replaced
// after printing.
constexpr char kMarker[] = "ARMOP-REDACTED-TOKEN";

// Puts the marker into every set `token` of type utils.UUID, at any depth.
void MarkTokens(Message& message) {
  const auto* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // ListFields gives only set fields and non-empty repeated ones, so an unset token is neither
  // created nor printed.
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_repeated()) {
      for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
        MarkTokens(*reflection->MutableRepeatedMessage(&message, field, i));
      }
      continue;
    }
    Message* inner = reflection->MutableMessage(&message, field);
    // Only a singular field named token of type utils.UUID is replaced; the inner message is
    // cleared first so none of its other fields reach the text.
    if (field->name() == "token" && field->message_type()->full_name() == "utils.UUID") {
      inner->Clear();
      inner->GetReflection()->SetString(inner, inner->GetDescriptor()->FindFieldByName("uuid"), kMarker);
      continue;
    }
    MarkTokens(*inner);
  }
}

std::string Fixed(double v) {
  char buf[32];
  // Two decimals: 0.1 gives "0.10" and -1.234 gives "-1.23".
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

std::string Redacted(const Message& message) {
  // Works on a copy, so the caller's message keeps its real token.
  std::unique_ptr<Message> copy(message.New());
  copy->CopyFrom(message);
  MarkTokens(*copy);
  google::protobuf::TextFormat::Printer printer;
  printer.SetSingleLineMode(true);
  std::string text;
  printer.PrintToString(*copy, &text);
  const std::string marked = std::string("token { uuid: \"") + kMarker + "\" }";
  // The search resumes at the replacement, which is shorter than the marker block and cannot
  // contain it, so each block is replaced exactly once.
  for (std::size_t at = text.find(marked); at != std::string::npos; at = text.find(marked, at)) {
    text.replace(at, marked.size(), "token: <redacted>");
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string TypeName(arm_control::ControlType type) {
  const std::string& name = arm_control::ControlType_Name(type);
  // ControlType_Name gives an empty name for a value outside the enumeration; such a value is
  // shown as its decimal number.
  return name.empty() ? std::to_string(static_cast<int>(type)) : name;
}

std::string StateName(arm_control::ControlState state) {
  const std::string& name = arm_control::ControlState_Name(state);
  return name.empty() ? std::to_string(static_cast<int>(state)) : name;
}

std::string PushSummary(const arm_control::ArmTele& push) {
  const arm_control::StateData& s = push.req_massage().state_data();
  std::string out = "state=" + StateName(s.server_state());
  out += " model=" + std::to_string(s.slave_arm_state().model());
  out += std::string(" lock=") + (s.slave_arm_state().lock() ? "true" : "false");
  // The joints, force and abnormal parts appear only when there are positions, a set wrench, or a
  // non-empty error code or text.
  if (s.joint_state().position_size() > 0) {
    out += " joints=[";
    for (int i = 0; i < s.joint_state().position_size(); ++i) {
      if (i > 0) out += ' ';
      out += Fixed(s.joint_state().position(i));
    }
    out += ']';
  }
  if (s.has_wrench()) {
    const auto& f = s.wrench().force();
    out += " force=[" + Fixed(f.x()) + ' ' + Fixed(f.y()) + ' ' + Fixed(f.z()) + ']';
  }
  if (!s.abnormal_message().error_code().empty() || !s.abnormal_message().error_massage().empty()) {
    out += " abnormal=" + s.abnormal_message().error_code() + " \"" + s.abnormal_message().error_massage() + '"';
  }
  return out;
}

}  // namespace armop
