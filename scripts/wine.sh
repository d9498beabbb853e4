#!/usr/bin/env bash
# Runs a command with a throw-away Wine prefix for the Windows build's programs: a crash ends the
# program instead of opening Wine's debugger, no installer prompts, and one wineserver kept up for
# the whole command (a program then starts in well under 0.1 s instead of about 0.6 s). The
# prefix's wineserver is ended and the prefix removed afterwards.
set -euo pipefail

# Debian's wine64 package keeps its programs outside PATH.
export PATH="/usr/lib/wine:$PATH"
WINEPREFIX=$(mktemp -d /tmp/corvane-wine.XXXXXX)
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="

cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

started=$SECONDS
wineserver -p
wine64 wineboot.exe --init >/dev/null 2>&1
echo "wine.sh: prefix ready in $((SECONDS - started)) s" >&2
"$@"
