/*
 * Keeps three process-wide tables of type supports (messages, services, actions) and lists each
 * registered type under two keys built from its package, kind and name, so it can be found by the
 * short or the full form.
 */
#include "rosidl/registry.h"

#include <string>

namespace types {
namespace {

// For example, package "geometry_msgs" and name "Wrench" give "geometry_msgs/Wrench".
std::string Key(std::string_view package, std::string_view name) {
  std::string key(package);
  key += '/';
  key += name;
  return key;
}

// The kind goes between package and name: "geometry_msgs", "msg", "Wrench" give
// "geometry_msgs/msg/Wrench".
std::string Key(std::string_view package, std::string_view kind, std::string_view name) {
  return Key(package, Key(kind, name));
}

}  // namespace

// The tables are never destroyed, so that nothing running during process exit can find them gone.
TypeRegistry<MessageTypeSupport>& MessageTypeRegistry() {
  static auto* registry = new TypeRegistry<MessageTypeSupport>;
  return *registry;
}

TypeRegistry<ServiceTypeSupport>& ServiceTypeRegistry() {
  static auto* registry = new TypeRegistry<ServiceTypeSupport>;
  return *registry;
}

TypeRegistry<ActionTypeSupport>& ActionTypeRegistry() {
  static auto* registry = new TypeRegistry<ActionTypeSupport>;
  return *registry;
}

void RegisterMessage(std::string_view package, std::string_view kind, std::string_view name,
                     const MessageTypeSupport& ts) {
  (void)ts.TypeSupport();
  // The same type support goes in under both keys, so a lookup with or without the kind finds it.
  MessageTypeRegistry().Register(Key(package, name), ts);
  MessageTypeRegistry().Register(Key(package, kind, name), ts);
}

void RegisterService(std::string_view package, std::string_view kind, std::string_view name,
                     const ServiceTypeSupport& ts) {
  (void)ts.TypeSupport();
  ServiceTypeRegistry().Register(Key(package, name), ts);
  ServiceTypeRegistry().Register(Key(package, kind, name), ts);
}

void RegisterAction(std::string_view package, std::string_view name, const ActionTypeSupport& ts) {
  (void)ts.TypeSupport();
  ActionTypeRegistry().Register(Key(package, name), ts);
  // Actions take no kind argument; their full key always uses "action" as the middle part.
  ActionTypeRegistry().Register(Key(package, "action", name), ts);
}

}  // namespace types
