#pragma once

#include <span>
#include <string>
#include <vector>

namespace schemas::internal {

struct CatalogueEntry {
  const char* path;
  // The file's generated descriptor table; held only so that the linker keeps it.
  const void* descriptor_table;
};

// Every schema file linked into the process, in registration order.
std::span<const CatalogueEntry> CatalogueTable();

// Builds each file of `table` in the generated pool, in order, and returns the
// paths that are not there.
std::vector<std::string> MissingFiles(std::span<const CatalogueEntry> table);

}  // namespace schemas::internal
