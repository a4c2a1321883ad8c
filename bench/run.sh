#!/usr/bin/env bash
# Times the reduction machine on pure lambda workloads.
#   bench/run.sh [RUNS] [WORKLOAD.l ...]      (default: 3 runs of every bench/*.l)
# Each workload is a definitions file fed on standard input to the release build of mivo, in a
# fresh working directory; its last definition is the one measured. For each workload the
# script prints the beta and step counts and the reduction time that mivo reports for that
# definition (the best of RUNS runs), the steps per second and nanoseconds per step derived
# from them, and the peak resident memory of the whole run (/usr/bin/time, largest of the runs).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/release/mivo"
runs=${1:-3}
shift || true
if [ $# -gt 0 ]; then
  workloads=("$@")
else
  workloads=("$root"/bench/*.l)
fi

if [ ! -f "$root/build/release/build.ninja" ]; then
  (cd "$root" && cmake --preset release >/dev/null)
fi
(cd "$root" && cmake --build --preset release >/dev/null)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-12s %10s %12s %8s %14s %9s %10s\n' workload beta steps secs steps/s ns/step peak_MiB
for file in "${workloads[@]}"; do
  name=$(basename "$file" .l)
  best="" beta="" steps="" peak=0
  for ((i = 1; i <= runs; i++)); do
    (cd "$work" && /usr/bin/time -f '%M' -o "$work/time.txt" "$bin" < "$file" > "$work/out.txt" 2>/dev/null) || true
    line=$(grep -a -E '^[0-9]+ beta and [0-9]+ steps in [0-9.]+ secs$' "$work/out.txt" | tail -n 1)
    if [ -z "$line" ]; then
      echo "$name: no statistics line in the output" >&2
      continue 2
    fi
    read -r b _ _ s _ _ secs _ <<< "$line"
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
    beta=$b steps=$s
    kb=$(tail -n 1 "$work/time.txt")
    if [ "$kb" -gt "$peak" ]; then peak=$kb; fi
  done
  awk -v n="$name" -v b="$beta" -v s="$steps" -v t="$best" -v kb="$peak" 'BEGIN {
    if (t > 0) { rate = sprintf("%.3g", s / t); ns = sprintf("%.1f", t * 1e9 / s) }
    else { rate = "-"; ns = "-" }
    printf "%-12s %10d %12d %8.2f %14s %9s %10.1f\n", n, b, s, t, rate, ns, kb / 1024
  }'
done
