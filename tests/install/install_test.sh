#!/usr/bin/env bash
# What "make install" installs: the program and its manual page under a prefix, and the
# program installed there runs a definitions file named on its command line.
# usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/mivo share/man/man1/mivo.1; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
cd "$work"
out=$(printf 'length [1, 2, 3];\n@quit;\n' | "$prefix/bin/mivo" --no-log "$source/examples/lists.l")
grep -qx '3' <<< "$out" || { echo "the installed mivo did not read examples/lists.l:"; echo "$out"; exit 1; }
echo "installed under a prefix and ran"
