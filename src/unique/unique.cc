#include "unique/unique.h"

#include <unistd.h>

#include <vector>

namespace unique {
namespace {

// The executable's path, or empty. A replaced or removed file is reported with " (deleted)" after its
// path; the name is still the one the process was started as.
std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string BinNameFromPath(std::string_view path) {
  std::string name = BaseName(path);
  constexpr std::string_view kDebugPrefix = "__debug";
  if (name.starts_with(kDebugPrefix)) name.replace(0, kDebugPrefix.size(), "debug");
  return name;
}

std::string GetBinName() { return BinNameFromPath(ExecutablePath()); }

}  // namespace unique
