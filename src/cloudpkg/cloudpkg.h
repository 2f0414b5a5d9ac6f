#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "routes/routes.h"

namespace google::protobuf {
class DescriptorPool;
}  // namespace google::protobuf

// The start-up tables of the cloud schema package: the name tables of every enumeration the
// package declares and the compiled HTTP routes of its services. They are built once during
// process initialisation, after the package's files are registered, and never change; nothing in
// this process serves the routes.
namespace cloudpkg {

// Number-to-name and name-to-number of one enumeration, as declared (an alias number keeps the name
// declared first).
struct EnumTable {
  std::string full_name;
  std::map<int, std::string> names;
  std::map<std::string, int> numbers;
};

struct Tables {
  // The package's files in registration order.
  std::vector<std::string> files;
  // File by file: top-level enumerations in declaration order, then the nested ones, message by
  // message depth-first.
  std::vector<EnumTable> enums;
  // File by file, service by service, method by method.
  std::vector<routes::Route> routes;
};

// The files of the cloud package ("cloud/..."), in the catalogue's registration order.
std::vector<std::string> PackageFiles();

// Builds the tables of `files` from `pool`. Fails when a file is missing or at the first route
// template that does not compile.
core::Result<Tables> BuildTables(const google::protobuf::DescriptorPool& pool, const std::vector<std::string>& files);

// BuildTables, or the end of the process: a failure is a fatal record "Pattern initialization
// failed: %v" and exit status 1.
Tables BuildTablesOrExit(const google::protobuf::DescriptorPool& pool, const std::vector<std::string>& files);

// The package start-up over the generated pool: builds the tables on the first call (the whole
// catalogue must be registered by then) and returns them on every call.
const Tables& Init();

// "filter=empty", "filter=none" or "filter=" and the bound field paths joined by ",".
std::string FilterText(const routes::Route& route);

}  // namespace cloudpkg
