#include "process/exit.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace process {

void Exit(int status) {
  // The C++ streams first: with sync_with_stdio off they keep their own buffers.
  std::cout.flush();
  std::clog.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace process
