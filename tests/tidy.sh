#!/usr/bin/env bash
# clang-tidy, with the checks of .clang-tidy, over every tracked C++ source that a native
# build compiles, in parallel; fails on any finding (.clang-tidy makes every warning an error).
# The compile commands come from two configure-only trees: the debug preset with the
# micro-benchmarks (src/ and bench/, with assertions and the machine's invariant checks
# compiled in) and the fuzz preset (fuzz/). src/web/ is compiled by emscripten alone and is
# not analysed here.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset debug -B build/tidy -DMIVO_BENCH=ON > /dev/null
cmake --preset fuzz -B build/tidy-fuzz > /dev/null
jobs=$(nproc)
status=0
run-clang-tidy -p build/tidy -j "$jobs" -quiet "$PWD/(src|bench)/" > build/tidy/tidy.log 2>&1 ||
  status=1
run-clang-tidy -p build/tidy-fuzz -j "$jobs" -quiet "$PWD/fuzz/" > build/tidy-fuzz/tidy.log 2>&1 ||
  status=1
if [ $status -ne 0 ]; then
  # Only the findings, each once (a header's finding is reported by every file including it).
  sed 's/\x1b\[[0-9;]*m//g' build/tidy/tidy.log build/tidy-fuzz/tidy.log |
    grep -E '(warning|error): ' | sort -u
  echo "clang-tidy: findings above (whole output in build/tidy/tidy.log, build/tidy-fuzz/tidy.log)"
fi
exit $status
