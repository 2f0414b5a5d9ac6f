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

"$build/tools/schema_catalogue/schema_catalogue"

echo
echo "Server start-up with the example configuration (a configuration check: it ends after loading):"
ARMCTL_CONFIG_CHECK=1 ARMCTL_ENV_CONFIG=conf/envs-config.example.yaml \
  "$build/src/app/arm_control_server" -c conf/config.example.yaml
