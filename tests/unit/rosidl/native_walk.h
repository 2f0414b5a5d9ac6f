#pragma once

// Walks over native records of every generated package, member by member.

#include <map>
#include <string>
#include <vector>

#include "all_cases.h"

namespace rosidl_samples {

// The samples row of a type support, or null.
inline const TypeCase* CaseOf(const types::MessageTypeSupport& ts) {
  static const auto* cases = [] {
    auto* map = new std::map<const types::MessageTypeSupport*, TypeCase>;
    for (const auto& c : AllMessageCases()) map->emplace(c.ts, c);
    return map;
  }();
  auto it = cases->find(&ts);
  return it == cases->end() ? nullptr : &it->second;
}

inline std::vector<NativeMember> NativeMembersOf(types::Message& msg) {
  MemberCollector out;
  CaseOf(msg.GetTypeSupport())->members(msg, out);
  return out.members;
}

inline types::Message& MessageAt(const NativeMember& n, size_t i) {
  return *static_cast<types::Message*>(n.at(n.address, i));
}
inline std::string& StringAt(const NativeMember& n, size_t i) {
  return *static_cast<std::string*>(n.at(n.address, i));
}

// Empties every sequence, nested ones included (those in the elements of fixed arrays too): the
// target of a conversion from C that shows what the C side holds, since a C sequence of size 0
// leaves a native one as it was.
inline void EmptySequences(types::Message& msg) {
  for (const auto& n : NativeMembersOf(msg)) {
    if (n.shape == Shape::kSequence) n.resize(n.address, 0);
    if (n.element != Element::kMessage) continue;
    for (size_t j = 0; j < n.size(n.address); ++j) EmptySequences(MessageAt(n, j));
  }
}

}  // namespace rosidl_samples
