#!/usr/bin/env bash
# Every example that "@help operators;" gives ("+ 1 2 is 3") computes what it says.
# usage: operator_examples_test.sh MIVO
set -euo pipefail
mivo=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
help=$("$mivo" -q --no-log -e '@help operators;')
examples=$(sed -n 's/^  [^ ]\+ [a-z ]\+  \+.*  \(.\+\) is \(.\+\)$/\1\t\2/p' <<< "$help")
count=$(grep -c . <<< "$examples" || true)
[ "$count" -eq 23 ] || { echo "expected 23 examples, found $count in:"; echo "$help"; exit 1; }
failed=0
while IFS=$'\t' read -r term result; do
  got=$("$mivo" -q --no-log -e "$term;" | sed -n '2p')
  if [ "$got" != "$result" ]; then
    echo "@help operators says $term is $result, but it is $got"
    failed=1
  fi
done <<< "$examples"
[ $failed -eq 0 ] && echo "all 23 examples hold"
exit $failed
