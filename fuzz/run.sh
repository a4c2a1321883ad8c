#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz", clang) and runs them side by side for SECONDS.
#   fuzz/run.sh [SECONDS] [WORKERS] [TARGET...]
# SECONDS defaults to 60. With WORKERS above 1 each target runs in libFuzzer's fork mode on
# that many processes and goes on past a crash, a timeout or an out-of-memory, so that a long
# run collects every finding; with 1 (the default) a target's first finding stops it. New
# corpus inputs go to build/fuzz/corpus/TARGET (the seeds in fuzz/corpus/TARGET are only
# read), findings to build/fuzz/artifacts/TARGET/, the output to build/fuzz/TARGET.log.
# Fails if any target has a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-1}
shift $(($# > 2 ? 2 : $#))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(session_fuzz lexer_fuzz fread_fuzz)

# Under CI warnings are errors here too, as in the other builds.
cmake --preset fuzz -DCMAKE_COMPILE_WARNING_AS_ERROR=${CI:+ON} > /dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

root=$(pwd)/build/fuzz
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$root/corpus/$target" "$root/artifacts/$target"
  # The targets work in a temporary directory of their own: every path given is absolute.
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096
        -artifact_prefix="$root/artifacts/$target/" -print_final_stats=1)
  [ "$target" = lexer_fuzz ] || args+=(-dict="$(pwd)/fuzz/mivo.dict")
  if [ "$workers" -gt 1 ]; then
    args+=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  "$root/$target" "${args[@]}" "$root/corpus/$target" "$(pwd)/fuzz/corpus/$target" \
    > "$root/$target.log" 2>&1 &
  pids+=($!)
done
echo "fuzzing ${targets[*]} for $seconds s on $workers process(es) each"

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  failed=0
  wait "${pids[$i]}" || failed=1
  echo "== $target: $(grep -E '^#[0-9]+' "$root/$target.log" | tail -1)"
  if [ $failed -ne 0 ] || ls "$root/artifacts/$target" | grep -q .; then
    status=1
    echo "findings of $target (log: $root/$target.log):"
    ls "$root/artifacts/$target"
    grep -E -m5 'ERROR|runtime error|block account|lexer:|output channel' "$root/$target.log" || true
  fi
done
exit $status
