#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# Cache hits across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

# The build's own output (compiler warnings, protoc's notes, ninja's lines) would bury the transcript:
# it goes to a log that is shown only when the build fails. Progress and failure go to standard
# error, so that standard output stays the transcript.
build=build/release
log="$build/demo-build.log"
mkdir -p "$build"
printf 'demo: building (the first run takes minutes) ... ' >&2
started=$SECONDS
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARMCTL_TESTS=OFF \
       && cmake --build "$build"; } >"$log" 2>&1; then
  echo "failed" >&2
  echo "demo: the build failed; the end of its log ($log) follows" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
echo "done ($((SECONDS - started)) s)" >&2

# The main job end to end on loopback: the cloud peer with a test CA made for this run, the simulated
# arm on loopback-only DDS, the server, and a scripted operator; a transcript and a one-line summary.
exec "$build/tools/demo/armctl_demo" "$@"
