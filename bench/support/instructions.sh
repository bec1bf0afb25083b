#!/usr/bin/env bash
# Runs benchmarks of one program under callgrind and prints, per benchmark, subject ÷ yardstick in
# instructions: the inclusive counts of measureSubject and measureYardstick (bench/support/Compare.h).
# Usage: bench/support/instructions.sh build/bench/bench_scripting BM_SingletonSetter [BM_...]
set -euo pipefail
program="$1"
shift
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for name in "$@"; do
  valgrind --tool=callgrind --callgrind-out-file="$out/$name.out" "$program" \
    --benchmark_filter="^$name\$" --benchmark_min_time=0.01 >/dev/null 2>"$out/$name.log" ||
    { cat "$out/$name.log" >&2; exit 1; }
  callgrind_annotate --inclusive=yes --threshold=100 "$out/$name.out" >"$out/$name.txt"
  # The count is the first column, with thousands separators.
  subject=$(grep -m1 ' measureSubject<' "$out/$name.txt" | awk '{gsub(",", "", $1); print $1}')
  yardstick=$(grep -m1 ' measureYardstick<' "$out/$name.txt" | awk '{gsub(",", "", $1); print $1}')
  awk -v n="$name" -v s="$subject" -v y="$yardstick" \
    'BEGIN { printf "%s: %d / %d instructions, ratio %.3f\n", n, s, y, s / y }'
done
