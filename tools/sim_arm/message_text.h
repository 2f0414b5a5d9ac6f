#pragma once

// One-line text form of any C message of the ROS interface bindings, read from its introspection
// tables: `{joint1: 1, joint2: 0, name: ["j1", "j2"], header: {stamp: {sec: 3, nanosec: 0}}}`.
// Numbers in their shortest exact form, texts quoted with C escapes, arrays and sequences in
// brackets, nested messages in braces.

#include <rosidl_runtime_c/message_type_support_struct.h>

#include <string>

namespace sim_arm {

std::string MessageText(const rosidl_message_type_support_t* type_support, const void* message);

}  // namespace sim_arm
