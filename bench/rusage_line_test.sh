#!/usr/bin/env bash
# Checks the line of processor time that each reduction writes to standard error when
# MIVO_BENCH_RUSAGE is set (bench/compare.py reads it): one line per reduction with the
# variable set, none without it, and standard output the same either way.
#
#   bench/rusage_line_test.sh MIVO_BINARY
set -euo pipefail
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Two reductions, the second one stopped by the step bound: both are measured.
printf '%s\n' 'id := (lmb: x . x) (lmb: y . y);' 'loop := (lmb: x . x x) (lmb: x . x x);' \
  '@quit;' > in.l

env -u MIVO_BENCH_RUSAGE "$bin" --max-steps 500 < in.l > plain.out 2> plain.err
MIVO_BENCH_RUSAGE=1 "$bin" --max-steps 500 < in.l > measured.out 2> measured.err

fail() { echo "rusage_line_test: $*" >&2; exit 1; }
line='^reduction rusage: user [0-9]+\.[0-9]{6} sys [0-9]+\.[0-9]{6} peak [0-9]+ KiB$'
[ "$(grep -Ec "$line" measured.err)" -eq 2 ] || fail "expected 2 lines, stderr: $(cat measured.err)"
[ "$(grep -vEc "$line" measured.err)" -eq 0 ] || fail "stray stderr: $(cat measured.err)"
grep -q rusage plain.err && fail "a line without the variable: $(cat plain.err)"
mask() { sed -E 's/ in [0-9.]+ secs/ in - secs/; s/^(Login|Logout) *:.*/\1/' "$1"; }
cmp <(mask plain.out) <(mask measured.out) || fail "standard output differs"
echo ok
