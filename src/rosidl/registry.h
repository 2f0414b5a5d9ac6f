#pragma once

// The three process-wide tables from interface name to type support. Every generated package
// fills them from its explicit `<package>::RegisterAll()`; each type stands under two keys,
// "<package>/<Name>" and "<package>/<kind>/<Name>".

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "rosidl/types.h"

namespace types {

template <typename T>
class TypeRegistry {
 public:
  // Enters `ts` under `key`; an entry already under that key is replaced.
  void Register(std::string_view key, const T& ts) {
    std::unique_lock lock(mu_);
    entries_.insert_or_assign(std::string(key), &ts);
  }

  // The entry under `key`, or null.
  const T* Find(std::string_view key) const {
    std::shared_lock lock(mu_);
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
  }

  // Every key in lexical order.
  std::vector<std::string> Keys() const {
    std::shared_lock lock(mu_);
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& [key, ts] : entries_) keys.push_back(key);
    return keys;
  }

  size_t Size() const {
    std::shared_lock lock(mu_);
    return entries_.size();
  }

 private:
  // Filled once during initialisation and read afterwards; the lock only keeps a late lookup
  // from another thread well defined.
  mutable std::shared_mutex mu_;
  std::map<std::string, const T*, std::less<>> entries_;
};

TypeRegistry<MessageTypeSupport>& MessageTypeRegistry();
TypeRegistry<ServiceTypeSupport>& ServiceTypeRegistry();
TypeRegistry<ActionTypeSupport>& ActionTypeRegistry();

// Enter a type under "<package>/<name>" and "<package>/<kind>/<name>". Each also asks the type
// support for its C handle once: the introspection handles fill themselves in on first use, so
// doing that here, on the initialising thread, leaves only reads for later callers.
void RegisterMessage(std::string_view package, std::string_view kind, std::string_view name,
                     const MessageTypeSupport& ts);
void RegisterService(std::string_view package, std::string_view kind, std::string_view name,
                     const ServiceTypeSupport& ts);
void RegisterAction(std::string_view package, std::string_view name, const ActionTypeSupport& ts);

}  // namespace types
