#!/usr/bin/env bash
# Runs one Windows program of the build for CTest: wine-run.sh <wine loader> <program> [arguments].
#
# Now and then, on a loaded machine, Wine ends a test program within a few hundredths of a second
# with a failure status before the program has written a single byte (seen once in several full
# runs of the suites, never twice in a row, never reproduced in thousands of starts of the same
# programs). A program that ran writes Google Test's lines before its first test starts, so one
# that failed without a word on either stream did not run: it is started once more, and this says
# so on the standard error. A test that ran and failed is never started again.
set -uo pipefail

wine=$1
shift
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

for attempt in 1 2; do
  started=$EPOCHREALTIME
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
  if ((status == 0 || attempt == 2)) || [[ -s $out || -s $err ]]; then
    break
  fi
  took=$(awk -v from="$started" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.2f", to - from }')
  echo "wine-run.sh: $* ended with status $status after $took s without writing anything; starting it once more" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
