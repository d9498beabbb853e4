#!/usr/bin/env bash
# Installs what is missing, builds corvane and its page, and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Each step says how long it took, so that a slow run shows where its time went.
step_started=$SECONDS
step() {
  local now=$SECONDS
  [[ -n "${step_name:-}" ]] && echo "test.sh: ${step_name}: $((now - step_started)) s (total $((now)) s)"
  step_name=$1
  step_started=$now
}
trap 'step ""' EXIT

step "system packages"
scripts/deps.sh

# The page: installed from the lockfile and built into dist/, which the program embeds.
step "page packages and build"
if [[ -f ui/package-lock.json ]]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error && npm run build)
fi

# The back end, in the dev preset (debug, sanitizers, warnings as errors).
step "dev build"
cmake --preset dev >/dev/null
cmake --build --preset dev

# C++ suites (the desktop and key-store suites need a display, a session bus and a keyring,
# which scripts/session.sh provides).
step "Linux C++ suites"
scripts/session.sh ctest --preset dev

# The Windows build: cross-built with MinGW-w64, its suites run under Wine in a throw-away prefix
# (scripts/wine.sh), inside a desktop session for the window shell's tests.
step "Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows
step "Windows suites under Wine"
scripts/session.sh scripts/wine.sh ctest --preset windows

if [[ -f ui/package-lock.json ]]; then
  step "page unit tests"
  (cd ui && npm test)
  step "browser tests"
  (cd ui && CORVANE_BUILD_DIR="$root/build/dev" npm run e2e)
fi
