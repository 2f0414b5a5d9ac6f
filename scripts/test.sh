#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test through CTest; then runs the
# tunnel tests again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --tests

# Cache hits across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

build=build/asan
# -O1 -g1: sanitizers want some optimisation for speed and line tables for
# their reports, and full debug info would only slow the build.
cmake -S . -B "$build" -G Ninja -DARMCTL_SANITIZE=ON -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS="-O1 -g1" >/dev/null
cmake --build "$build"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"

# The tunnel's many threads get a ThreadSanitizer run of their own.
bash scripts/test_tsan.sh
