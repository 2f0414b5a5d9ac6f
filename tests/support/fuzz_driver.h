#pragma once

#include <cstdint>
#include <functional>

namespace testsupport {

// Runs `run_case` with the seeds 1, 2, ... for ARMCTL_FUZZ_SECONDS (default 2), stopping at the first
// case that fails the test and naming its seed; ARMCTL_FUZZ_SEED runs that seed alone. Each case must
// come from its seed alone, so that its seed replays it. Prints "<name>: <count> <cases>" at the end
// of a timed run.
void RunFuzzCases(const char* name, const char* cases,
                  const std::function<void(std::uint64_t seed)>& run_case);

}  // namespace testsupport
