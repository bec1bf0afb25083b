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
  # Names like BM_X/feature120:1 hold slashes: the files take a flattened name.
  file="${name//\//_}"
  valgrind --tool=callgrind --callgrind-out-file="$out/$file.out" "$program" \
    --benchmark_filter="^$name\$" --benchmark_min_time=0.01 >/dev/null 2>"$out/$file.log" ||
    { cat "$out/$file.log" >&2; exit 1; }
  callgrind_annotate --inclusive=yes --threshold=100 "$out/$file.out" >"$out/$file.txt"
  # The count is the first column, with thousands separators.
  subject=$(grep -m1 ' measureSubject<' "$out/$file.txt" | awk '{gsub(",", "", $1); print $1}' || true)
  yardstick=$(grep -m1 ' measureYardstick<' "$out/$file.txt" | awk '{gsub(",", "", $1); print $1}' || true)
  # The filter is anchored: a name without its arguments (BM_X for BM_X/iterations:5) runs nothing.
  if [[ -z "$subject" || -z "$yardstick" ]]; then
    echo "$name: no subject and yardstick were measured (a whole benchmark name, with its arguments?)" >&2
    exit 1
  fi
  awk -v n="$name" -v s="$subject" -v y="$yardstick" \
    'BEGIN { printf "%s: %.0f / %.0f instructions, ratio %.3f\n", n, s, y, s / y }'
done
