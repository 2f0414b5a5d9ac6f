#pragma once

#include <string>
#include <string_view>

namespace unique {

// The running executable's file name, from which the ROS 2 nodes take their names: the last element
// of the executable's path as the kernel reports it, with a leading "__debug" (a debugger's build
// name) turned into "debug". "." when the path cannot be determined. Computed anew on every call.
std::string GetBinName();

// GetBinName for a given executable path (empty when it could not be determined).
std::string BinNameFromPath(std::string_view path);

// The last element of `path`, trailing slashes ignored; "." for an empty path and "/" for a path of
// slashes only.
std::string BaseName(std::string_view path);

}  // namespace unique
