#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace schemas {

// Paths of every schema file of the process, in registration order (each file
// after the files it imports).
std::vector<std::string> CatalogueFiles();

// Forces every schema file into the process-wide generated descriptor pool, in
// registration order, and returns the paths that could not be found there.
// An empty result means the whole catalogue is registered.
[[nodiscard]] std::vector<std::string> RegisterAll();

// The serialized FileDescriptorProto of the catalogue file `path` exactly as the schema compiler
// wrote it (JSON names left out), or nothing for a path outside the catalogue. Unlike a copy from the
// pool it needs none of the file's imports: it names them as the file does.
std::optional<std::string_view> CompiledFile(std::string_view path);

// Name of an enumeration value for log texts: the value's name where the
// enumeration assigns the number, else the number in decimal.
std::string EnumName(const google::protobuf::EnumDescriptor* type, int number);

template <typename E>
std::string EnumName(E value) {
  return EnumName(google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value));
}

// The service's `utils.service_version` option, if it declares one.
std::optional<std::string> ServiceVersion(const google::protobuf::ServiceDescriptor* service);

// The version option of the service `service_name` (short name) declared in the
// schema file `file` of the generated pool.
std::optional<std::string> ServiceVersion(std::string_view file, std::string_view service_name);

}  // namespace schemas
