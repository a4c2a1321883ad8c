#!/usr/bin/env bash
# The browser test: builds the web preset into build/web, then drives the page in headless
# Chromium against the native program BINARY.
#   run.sh BINARY
# The screenshot of a short session goes to build/web-test/web.png, and to doc/web.png with
# MIVO_UPDATE_SCREENSHOT=1; build/web-test/ also gets the page at 360 and 1920 pixels wide.
set -euo pipefail
binary=$(readlink -f "$1")
cd "$(dirname "$0")/../.."
jobs=${JOBS:-6}
mkdir -p build/web-test
log=build/web-test/build.log
{ cmake --preset web && cmake --build --preset web -j "$jobs"; } > "$log" 2>&1 || { cat "$log"; exit 1; }
shot=build/web-test/web.png
[ "${MIVO_UPDATE_SCREENSHOT:-0}" = 1 ] && shot=doc/web.png
node tests/web/browser_test.mjs --web build/web --native "$binary" --screenshot "$shot" \
  --views build/web-test
