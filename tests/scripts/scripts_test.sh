#!/usr/bin/env bash
# The set-up scripts as a new user meets them, with stand-ins for cmake and the program:
# install-deps.sh without root and without sudo, build.sh's configure step, run.sh's one target.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# --- install-deps.sh: a missing package, no root, no sudo: one line saying what to run, exit non-zero.
mkdir -p "$scratch/deps" "$scratch/nosudo"
cp "$root/scripts/install-deps.sh" "$scratch/deps/"
echo "velorix-no-such-package" > "$scratch/deps/packages.txt"
for tool in bash dirname grep dpkg-query id cat; do ln -s "$(command -v "$tool")" "$scratch/nosudo/$tool"; done
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
"${as_user[@]}" env -i PATH="$scratch/nosudo" bash "$scratch/deps/install-deps.sh" > "$scratch/deps.out" 2>&1
status=$?
[ "$status" -ne 0 ] || fail "install-deps.sh without sudo exited 0"
[ "$(wc -l < "$scratch/deps.out")" -eq 1 ] || fail "install-deps.sh said more than one line: $(cat "$scratch/deps.out")"
grep -q "as root run: apt-get install --no-install-recommends velorix-no-such-package$" "$scratch/deps.out" ||
  fail "install-deps.sh did not say what to run: $(cat "$scratch/deps.out")"

# --- build.sh: a stand-in cmake records its calls on an existing build directory.
mkdir -p "$scratch/bin" "$scratch/build"
cat > "$scratch/bin/cmake" << EOF
#!/bin/sh
echo "\$*" >> "$scratch/cmake.log"
EOF
chmod +x "$scratch/bin/cmake"
touch "$scratch/build/build.ninja" "$scratch/build/CMakeCache.txt"
# Prints the recorded calls, then what the program stand-in said.
build() {
  rm -f "$scratch/cmake.log" "$scratch/program.out"
  env PATH="$scratch/bin:$PATH" BUILD_DIR="$scratch/build" JOBS=1 "$@" > "$scratch/program.out" 2>&1 || fail "$* failed"
  cat "$scratch/cmake.log"
  grep "^started in " "$scratch/program.out"
}
configures() { grep -c -- "^-S " <<< "$1"; }

calls="$(build "$root/scripts/build.sh")"
[ "$(configures "$calls")" -eq 0 ] || fail "build.sh configured an existing build without settings: $calls"
grep -qx -- "--build $scratch/build -j 1" <<< "$calls" || fail "build.sh did not build everything: $calls"

calls="$(build env BUILD_TYPE=Debug "$root/scripts/build.sh")"
grep -q -- "^-S $root -B $scratch/build -G Ninja -DCMAKE_BUILD_TYPE=Debug$" <<< "$calls" ||
  fail "BUILD_TYPE was ignored on an existing build: $calls"

calls="$(build env CMAKE_ARGS="-DVELORIX_BENCHMARKS=OFF -DX=1" "$root/scripts/build.sh" test_core)"
grep -q -- "^-S $root -B $scratch/build -G Ninja -DVELORIX_BENCHMARKS=OFF -DX=1$" <<< "$calls" ||
  fail "CMAKE_ARGS was ignored, or the build type reset, on an existing build: $calls"
grep -qx -- "--build $scratch/build -j 1 --target test_core" <<< "$calls" || fail "build.sh built other targets: $calls"

# --- run.sh: builds the program alone, then starts it (a stand-in here) in the work directory. It runs
# from a copy of the tree's top with the real build.sh and an install step that does nothing.
mkdir -p "$scratch/top/scripts" "$scratch/top/workdir"
cp "$root/run.sh" "$scratch/top/"
cp "$root/scripts/build.sh" "$scratch/top/scripts/"
printf '#!/bin/sh\n' > "$scratch/top/scripts/install-deps.sh"
chmod +x "$scratch/top/scripts/install-deps.sh"
printf '#!/bin/sh\necho "started in $PWD"\n' > "$scratch/build/velorix"
chmod +x "$scratch/build/velorix"
out="$(build env DISPLAY=:99 "$scratch/top/run.sh")"
calls="$(grep -v "^started in " <<< "$out")"
[ "$(configures "$calls")" -eq 0 ] || fail "run.sh configured an existing build: $calls"
grep -qx -- "--build $scratch/build -j 1 --target velorix" <<< "$calls" || fail "run.sh built more than the program: $calls"
grep -qx "started in $scratch/top/workdir" <<< "$out" || fail "run.sh did not start the program in the work directory: $out"

# Without a display: a virtual display of its own (Xvfb, in another session, so that Ctrl-C reaches the
# program alone), and the program's exit status is run.sh's.
if command -v Xvfb >/dev/null 2>&1; then
  printf '#!/bin/sh\necho "started in $PWD on display $DISPLAY"\nexit 3\n' > "$scratch/build/velorix"
  out="$(env -u DISPLAY PATH="$scratch/bin:$PATH" BUILD_DIR="$scratch/build" JOBS=1 "$scratch/top/run.sh" 2>&1)"
  status=$?
  [ "$status" -eq 3 ] || fail "run.sh without a display did not pass the program's status on: $status"
  grep -q "^started in $scratch/top/workdir on display :[0-9][0-9]*$" <<< "$out" ||
    fail "run.sh without a display gave the program none: $out"
fi

[ "$failures" -eq 0 ] && echo "all set-up script checks passed"
exit $((failures > 0))
