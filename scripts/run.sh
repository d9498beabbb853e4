#!/usr/bin/env bash
# Installs what is missing, builds corvane (page and program, release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
if [[ -f ui/package-lock.json ]]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error && npm run build)
fi
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/corvane "$@"
