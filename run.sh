#!/usr/bin/env bash
# Installs what is missing, builds the program alone (no tests or benchmarks), and starts the client on
# the bundled work directory (on a virtual display of its own when there is none).
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" velorix
build="${BUILD_DIR:-$root/build}"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-x11}"
cd "$root/workdir"
if [ -n "${DISPLAY:-}" ]; then
  exec "$build/velorix" "$@"
fi
# The virtual display runs in a session of its own: Ctrl-C then reaches the client alone, which closes
# cleanly while its display is still there; the display goes when the client has ended.
fifo="$(mktemp -u)"
mkfifo "$fifo"
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 +extension GLX -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r number <"$fifo"
export DISPLAY=":$number"
status=0
"$build/velorix" "$@" || status=$?
exit "$status"
