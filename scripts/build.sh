#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR overrides) with Ninja and ccache. Arguments name the
# targets to build (everything when none). Configures on the first build, and again whenever
# BUILD_TYPE or CMAKE_ARGS is given, so they take effect on an existing build directory too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
if [ ! -f "$build/build.ninja" ] || [ -n "${BUILD_TYPE:-}" ] || [ -n "${CMAKE_ARGS:-}" ]; then
  # An existing build keeps its type unless BUILD_TYPE names one.
  type=()
  if [ -n "${BUILD_TYPE:-}" ] || [ ! -f "$build/CMakeCache.txt" ]; then
    type=(-DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}")
  fi
  # shellcheck disable=SC2086 # CMAKE_ARGS is a list of words
  cmake -S "$root" -B "$build" -G Ninja "${type[@]}" ${CMAKE_ARGS:-}
fi
jobs="${JOBS:-$(nproc)}"
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
