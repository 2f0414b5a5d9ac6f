#pragma once

#include <google/protobuf/generated_message_reflection.h>

#include <span>

namespace schemas::internal {

struct CatalogueEntry {
  const char* path;
  // The file's generated descriptor table: referencing it keeps the file in the link, and it holds
  // the file's descriptor as compiled.
  const google::protobuf::internal::DescriptorTable* descriptor_table;
};

// Every schema file linked into the process, in registration order.
std::span<const CatalogueEntry> CatalogueTable();

}  // namespace schemas::internal
