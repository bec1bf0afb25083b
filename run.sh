#!/usr/bin/env bash
# Installs what is missing, builds the program alone (no tests or benchmarks), and starts the client on
# the bundled work directory.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" velorix
build="${BUILD_DIR:-$root/build}"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-x11}"
cd "$root/workdir"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" "$build/velorix" "$@"
fi
exec "$build/velorix" "$@"
