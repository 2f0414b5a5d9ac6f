/*
 * Reads the linked schema catalogue table and the generated descriptor pool. It lists the
 * catalogue's paths and builds each file in the pool to find the ones that are absent. It returns
 * a file's serialized descriptor straight from its compiled table, so it needs no pool. Through
 * the pool it also gives enum value names and the service version option. RegisterAll is
 * MissingFiles run over the whole catalogue.
 */
#include "schemas/schemas.h"

#include "schemas/catalogue_table.h"
#include "utils/service_version.pb.h"

namespace schemas {

std::vector<std::string> CatalogueFiles() {
  std::vector<std::string> files;
  for (const auto& entry : internal::CatalogueTable()) files.emplace_back(entry.path);
  return files;
}

namespace internal {

std::vector<std::string> MissingFiles(std::span<const CatalogueEntry> table) {
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  std::vector<std::string> missing;
  for (const auto& entry : table) {
    // Looking a file up builds it, and the files it imports, in the pool.
    if (entry.descriptor_table == nullptr || pool->FindFileByName(entry.path) == nullptr) {
      // An entry without a descriptor table counts as missing, and the pool is not asked about it.
      missing.emplace_back(entry.path);
    }
  }
  return missing;
}

}  // namespace internal

std::vector<std::string> RegisterAll() { return internal::MissingFiles(internal::CatalogueTable()); }

std::optional<std::string_view> CompiledFile(std::string_view path) {
  for (const auto& entry : internal::CatalogueTable()) {
    // The first entry with this path and a table wins; entries without a table are skipped, so
    // such a path gives nothing.
    if (entry.path == path && entry.descriptor_table != nullptr) {
      // The view points into the static generated table, so it stays valid for the life of the
      // process.
      return std::string_view(entry.descriptor_table->descriptor,
                              static_cast<std::size_t>(entry.descriptor_table->size));
    }
  }
  return std::nullopt;
}

std::string EnumName(const google::protobuf::EnumDescriptor* type, int number) {
  if (type != nullptr) {
    // Example: a number the enumeration does not assign, such as 42, falls through and prints as
    // "42"; a null type does the same.
    if (const auto* value = type->FindValueByNumber(number)) return value->name();
  }
  return std::to_string(number);
}

std::optional<std::string> ServiceVersion(const google::protobuf::ServiceDescriptor* service) {
  if (service == nullptr) return std::nullopt;
  const auto& options = service->options();
  // Checking HasExtension first makes a service without the option give nullopt rather than the
  // extension's default.
  if (!options.HasExtension(utils::service_version)) return std::nullopt;
  return options.GetExtension(utils::service_version);
}

std::optional<std::string> ServiceVersion(std::string_view file, std::string_view service_name) {
  // An unknown file path or service short name gives nullopt.
  const auto* fd = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(std::string(file));
  if (fd == nullptr) return std::nullopt;
  return ServiceVersion(fd->FindServiceByName(std::string(service_name)));
}

}  // namespace schemas
