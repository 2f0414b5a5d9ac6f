/*
 * Builds the start-up tables of the cloud schema package from a protobuf descriptor pool.
 * PackageFiles picks the catalogue's "cloud/" files, and BuildTables walks each file's
 * enumerations and compiles its routes. Init does this once over the generated pool and ends the
 * process on failure. FilterText renders a route's query filter as text.
 */
#include "cloudpkg/cloudpkg.h"

#include <google/protobuf/descriptor.h>

#include "log/log.h"
#include "schemas/schemas.h"

namespace cloudpkg {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;

constexpr std::string_view kPackagePrefix = "cloud/";

EnumTable TableOf(const EnumDescriptor& e) {
  EnumTable table;
  table.full_name = e.full_name();
  for (int i = 0; i < e.value_count(); ++i) {
    // emplace never replaces a key, so for aliased numbers the first declared name stays in names;
    // numbers gets an entry for every name.
    table.names.emplace(e.value(i)->number(), e.value(i)->name());
    table.numbers.emplace(e.value(i)->name(), e.value(i)->number());
  }
  return table;
}

void AddNestedEnums(const Descriptor& message, std::vector<EnumTable>& out) {
  for (int i = 0; i < message.enum_type_count(); ++i) out.push_back(TableOf(*message.enum_type(i)));
  // Recurses depth-first into nested messages, after this message's own enumerations.
  for (int i = 0; i < message.nested_type_count(); ++i) AddNestedEnums(*message.nested_type(i), out);
}

}  // namespace

std::vector<std::string> PackageFiles() {
  std::vector<std::string> files;
  for (auto& path : schemas::CatalogueFiles()) {
    if (path.starts_with(kPackagePrefix)) files.push_back(std::move(path));
  }
  return files;
}

core::Result<Tables> BuildTables(const google::protobuf::DescriptorPool& pool, const std::vector<std::string>& files) {
  Tables tables;
  tables.files = files;
  for (const auto& path : files) {
    const google::protobuf::FileDescriptor* file = pool.FindFileByName(path);
    // One unregistered file fails the whole build, and whatever was collected so far is dropped.
    if (file == nullptr) return core::Error::Plain("schema file not registered: " + path);
    for (int i = 0; i < file->enum_type_count(); ++i) tables.enums.push_back(TableOf(*file->enum_type(i)));
    for (int i = 0; i < file->message_type_count(); ++i) AddNestedEnums(*file->message_type(i), tables.enums);
    core::Result<std::vector<routes::Route>> file_routes = routes::FileRoutes(*file);
    if (!file_routes.ok()) return file_routes.error();
    for (auto& route : *file_routes) tables.routes.push_back(std::move(route));
  }
  return tables;
}

Tables BuildTablesOrExit(const google::protobuf::DescriptorPool& pool, const std::vector<std::string>& files) {
  core::Result<Tables> tables = BuildTables(pool, files);
  if (!tables.ok()) log::Fatalf("Pattern initialization failed: %v", tables.error());
  return std::move(*tables);
}

const Tables& Init() {
  // A build failure ends the process inside this static's initialiser, so no caller ever gets
  // partial tables.
  static const Tables tables =
      BuildTablesOrExit(*google::protobuf::DescriptorPool::generated_pool(), PackageFiles());
  return tables;
}

std::string FilterText(const routes::Route& route) {
  // Three cases: no filter, a filter that binds no field, and a filter with fields, e.g. {"a",
  // "b.c"} giving "filter=a,b.c".
  if (!route.query_filter.has_value()) return "filter=none";
  if (route.query_filter->empty()) return "filter=empty";
  std::string text = "filter=";
  bool first = true;
  for (const auto& field : *route.query_filter) {
    if (!first) text += ",";
    first = false;
    text += field;
  }
  return text;
}

}  // namespace cloudpkg
