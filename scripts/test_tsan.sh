#!/usr/bin/env bash
# Builds the tunnel tests with ThreadSanitizer and runs them through CTest.
# Only the tests labelled "tunnel" are built here: the rest of the project
# gets its sanitizer run from scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --tests
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

build=build/tsan
cmake -S . -B "$build" -G Ninja -DARMCTL_TSAN=ON -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS="-O1 -g1" >/dev/null
cmake --build "$build" --target tests-tunnel

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir "$build" -L tunnel --output-on-failure -j "$(nproc)" "$@"
