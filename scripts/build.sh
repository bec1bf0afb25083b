#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR overrides) with Ninja and ccache.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
type="${BUILD_TYPE:-RelWithDebInfo}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" ${CMAKE_ARGS:-}
fi
jobs="${JOBS:-$(nproc)}"
cmake --build "$build" -j "$jobs"
