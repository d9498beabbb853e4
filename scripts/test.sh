#!/usr/bin/env bash
# Installs what is missing, builds corvane and its page, and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh

# The page: installed from the lockfile and built into dist/, which the program embeds.
if [[ -f ui/package-lock.json ]]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error && npm run build)
fi

# The back end, in the dev preset (debug, sanitizers, warnings as errors).
cmake --preset dev >/dev/null
cmake --build --preset dev

# C++ suites (the desktop and key-store suites need a display, a session bus and a keyring,
# which scripts/session.sh provides).
scripts/session.sh ctest --preset dev

# The Windows build: cross-built with MinGW-w64, its suites run under Wine in a throw-away prefix
# (scripts/wine.sh), inside a desktop session for the window shell's tests.
cmake --preset windows >/dev/null
cmake --build --preset windows
scripts/session.sh scripts/wine.sh ctest --preset windows

if [[ -f ui/package-lock.json ]]; then
  (cd ui && npm test)
  (cd ui && CORVANE_BUILD_DIR="$root/build/dev" npm run e2e)
fi
