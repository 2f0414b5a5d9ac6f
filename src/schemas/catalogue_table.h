#pragma once

#include <span>

namespace schemas::internal {

struct CatalogueEntry {
  const char* path;
  // The file's generated descriptor table; held only so that the linker keeps it.
  const void* descriptor_table;
};

// Every schema file linked into the process, in registration order.
std::span<const CatalogueEntry> CatalogueTable();

}  // namespace schemas::internal
