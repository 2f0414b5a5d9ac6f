#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# Cache hits across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARMCTL_TESTS=OFF >/dev/null
cmake --build "$build"

# The main job end to end on loopback: the cloud peer with a test CA made for this run, the simulated
# arm on loopback-only DDS, the server, and a scripted operator; a transcript and a one-line summary.
exec "$build/tools/demo/armctl_demo" "$@"
