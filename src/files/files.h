#pragma once

#include <string>

#include "core/status.h"

namespace files {

// Describes a failed system call on a file the way the rest of the logs do: "<op> <path>: <reason>",
// e.g. "open ./conf/config.yaml: no such file or directory".
std::string PathErrorText(const char* op, const std::string& path, int errno_value);

// The whole content of the file. Errors: "open <path>: <reason>" or "read <path>: <reason>" (a
// directory opens but does not read: "read <path>: is a directory").
[[nodiscard]] core::Result<std::string> ReadFile(const std::string& path);

}  // namespace files
