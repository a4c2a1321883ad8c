#!/usr/bin/env bash
# mivo --check: every file in a session of its own, the outputs in the order given whatever
# order the files finish in, one summary line per file and a total, and the exit status
# (0 all held, 1 something failed, 3 only a limit stopped a reduction).
# usage: check_mode_test.sh MIVO
set -euo pipefail
mivo=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

# A slow file first, so that it finishes last when the files run at once.
{
  echo 'two := lmb: f x . f (f x);'
  echo 'slow := lmb: n . n (lmb: k . + k 1) 0;'
  echo '@expect slow (lmb: f x . f (f (f x))) => 3;'
  for i in $(seq 1 300); do echo "(lmb: x . x) a$i =b> a$i;"; done
} > a_slow.l
printf '%s\n' 'one := lmb: f x . f x;' '@expect one => lmb: g y . g y;' > b_good.l
printf '%s\n' 'two := lmb: f x . f (f x);' '@expect two => lmb: f x . f x;' > c_wrong.l
printf '%s\n' 'c := lmb: f x . x;' 'c =b> c;' > d_chain.l
printf '%s\n' '@limit steps 500;' '(lmb: x . x x) (lmb: x . x x) =*> a;' > e_limit.l
printf '%s\n' 'x := 1;' > f_empty.l

status=0
out=$("$mivo" --check -j 4 a_slow.l b_good.l c_wrong.l d_chain.l e_limit.l f_empty.l) || status=$?
[ $status -eq 1 ] || fail "status $status, not 1, for a run with failures:"$'\n'"$out"
summaries=$(grep "^Checked" <<< "$out")
expected="Checked \`a_slow.l': 1 of 1 expectations held, 300 of 300 chain links held.
Checked \`b_good.l': 1 of 1 expectations held.
Checked \`c_wrong.l': 0 of 1 expectations held.
Checked \`d_chain.l': 0 of 1 chain links held.
Checked \`e_limit.l': 0 of 1 chain links held.
Checked \`f_empty.l': nothing to check.
Checked 6 files: 3 passed, 3 failed."
[ "$summaries" = "$expected" ] || fail "summaries out of order or wrong:"$'\n'"$summaries"
grep -q "^d_chain.l:2:3: link 1 (=b>) does not hold" <<< "$out" || fail "no place for the failing link:"$'\n'"$out"
[ "$(grep -c 'Chain held' <<< "$out")" -eq 300 ] || fail "the slow file's chains are not all shown"

# The same in one process at a time gives the same output.
serial=$("$mivo" --check -j 1 a_slow.l b_good.l c_wrong.l d_chain.l e_limit.l f_empty.l) || true
[ "$serial" = "$out" ] || fail "-j 1 and -j 4 differ"

status=0; "$mivo" --check b_good.l f_empty.l > /dev/null || status=$?
[ $status -eq 0 ] || fail "status $status, not 0, when everything held"
status=0; "$mivo" --check e_limit.l b_good.l > /dev/null || status=$?
[ $status -eq 3 ] || fail "status $status, not 3, when only a limit stopped a reduction"
status=0; "$mivo" --check -j 0 b_good.l > /dev/null 2>&1 || status=$?
[ $status -eq 2 ] || fail "status $status, not 2, for a bad -j"
echo "check mode: order, summaries and exit statuses hold"
