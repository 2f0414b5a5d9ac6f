/*
 * Drives a gtest fuzz loop from environment settings. EnvNumber falls back only when a variable is
 * unset, so an empty or non-numeric value parses as 0.
 */
#include "fuzz_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

namespace testsupport {
namespace {

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v == nullptr ? fallback : std::strtoull(v, nullptr, 10);
}

}  // namespace

void RunFuzzCases(const char* name, const char* cases,
                  const std::function<void(std::uint64_t seed)>& run_case) {
  if (const char* replay = std::getenv("ARMCTL_FUZZ_SEED")) {
    run_case(std::strtoull(replay, nullptr, 10));
    return;
  }
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(EnvNumber("ARMCTL_FUZZ_SECONDS", 2));
  std::uint64_t seed = 1;
  for (; std::chrono::steady_clock::now() < until; ++seed) {
    run_case(seed);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "replay with ARMCTL_FUZZ_SEED=" << seed;
      break;
    }
  }
  // seed - 1 counts the cases that passed. Five seeds run before time ends leave seed at 6 and
  // print 5; if seed 3 fails, the break keeps seed at 3 and prints 2.
  std::cout << name << ": " << (seed - 1) << " " << cases << "\n";
}

}  // namespace testsupport
