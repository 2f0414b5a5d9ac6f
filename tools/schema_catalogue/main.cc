// Prints the schema catalogue that the process registers: each file with its
// package, message, enumeration and service counts, and each service with its
// version option. With --routes, prints the cloud package's HTTP route table
// instead: one line per route in table order, then a count line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cloudpkg/cloudpkg.h"
#include "schemas/schemas.h"

namespace {

// Works in two passes. The first looks up each catalogue file's descriptor and measures the
// longest path and package. The second pads both to those widths so the columns line up.
int PrintCatalogue() {
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  const auto files = schemas::CatalogueFiles();
  std::vector<const google::protobuf::FileDescriptor*> descriptors;
  descriptors.reserve(files.size());
  int path_width = 0;
  int package_width = 0;
  for (const auto& path : files) {
    const auto* fd = descriptors.emplace_back(pool->FindFileByName(path));
    path_width = std::max(path_width, static_cast<int>(path.size()));
    package_width = std::max(package_width, static_cast<int>(fd->package().size()));
  }
  int services = 0;
  for (const auto* fd : descriptors) {
    std::printf("%-*s package %-*s messages %3d  enums %3d  services %d\n", path_width, fd->name().c_str(),
                package_width, fd->package().c_str(), fd->message_type_count(), fd->enum_type_count(),
                fd->service_count());
    for (int i = 0; i < fd->service_count(); ++i) {
      const auto* sd = fd->service(i);
      const auto version = schemas::ServiceVersion(sd);
      std::printf("    service %-48s %s\n", sd->full_name().c_str(),
                  version ? ("version " + *version).c_str() : "no version");
      ++services;
    }
  }
  // The service count is the total over all files, summed while printing.
  std::printf("%zu schema files registered, %d services\n", files.size(), services);
  return 0;
}

// Uses the same measure-then-print scheme over the cloud package's route table, in table order.
// The HTTP method is padded to four characters and the last column is FilterText of the route.
int PrintRoutes() {
  const cloudpkg::Tables& tables = cloudpkg::Init();
  int path_width = 0;
  int method_width = 0;
  for (const auto& route : tables.routes) {
    path_width = std::max(path_width, static_cast<int>(route.path_template.size()));
    method_width = std::max(method_width, static_cast<int>(route.full_method.size()));
  }
  for (const auto& route : tables.routes) {
    std::printf("%-4s %-*s %-*s %s\n", route.http_method.c_str(), path_width, route.path_template.c_str(),
                method_width, route.full_method.c_str(), cloudpkg::FilterText(route).c_str());
  }
  std::printf("%zu routes\n", tables.routes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A single argument "--routes" selects the route table. Any other single argument, or more than
  // one, is a usage error with exit status 2.
  const bool routes = argc == 2 && std::strcmp(argv[1], "--routes") == 0;
  if (argc > 2 || (argc == 2 && !routes)) {
    std::fprintf(stderr, "usage: %s [--routes]\n", argv[0]);
    return 2;
  }
  // Every schema file must be registered before either table is printed. Each missing path is
  // reported on stderr and the exit status is 1.
  const auto missing = schemas::RegisterAll();
  for (const auto& path : missing) std::fprintf(stderr, "schema file not registered: %s\n", path.c_str());
  if (!missing.empty()) return 1;
  return routes ? PrintRoutes() : PrintCatalogue();
}
