#!/usr/bin/env bash
# Whether the browser test can run here: emscripten, node, chromium and the test driver's
# npm packages. With --why, says what is missing.
cd "$(dirname "$0")"
missing=()
command -v emcc > /dev/null || missing+=(emscripten)
command -v node > /dev/null || missing+=(node)
command -v chromium > /dev/null || command -v chromium-browser > /dev/null || [ -n "${CHROMIUM:-}" ] ||
  missing+=(chromium)
[ -d node_modules/puppeteer-core ] || missing+=("tests/web/node_modules (npm ci)")
if [ "${1:-}" = --why ]; then echo "missing ${missing[*]}"; fi
[ ${#missing[@]} -eq 0 ]
