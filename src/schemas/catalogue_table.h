#pragma once

#include <google/protobuf/generated_message_reflection.h>

#include <span>
#include <string>
#include <vector>

namespace schemas::internal {

struct CatalogueEntry {
  const char* path;
  // The file's generated descriptor table: referencing it keeps the file in the link, and it holds
  // the file's descriptor as compiled.
  const google::protobuf::internal::DescriptorTable* descriptor_table;
};

// Every schema file linked into the process, in registration order.
std::span<const CatalogueEntry> CatalogueTable();

// Builds each file of `table` in the generated pool, in order, and returns the
// paths that are not there.
std::vector<std::string> MissingFiles(std::span<const CatalogueEntry> table);

}  // namespace schemas::internal
