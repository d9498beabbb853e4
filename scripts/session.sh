#!/usr/bin/env bash
# Runs a command inside a throw-away desktop session: a virtual X display with a window manager,
# a private D-Bus session bus and an unlocked gnome-keyring in a temporary HOME for secrets.
# Everything started here is ended when the command ends.
set -euo pipefail

if [[ "${CORVANE_IN_SESSION:-}" != "1" ]]; then
  export CORVANE_IN_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi

cleanup_pids=()
cleanup() {
  for pid in "${cleanup_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# Virtual display.
display_number=$((90 + RANDOM % 400))
while [[ -e /tmp/.X11-unix/X$display_number || -e /tmp/.X$display_number-lock ]]; do
  display_number=$((display_number + 1))
done
Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
cleanup_pids+=($!)
export DISPLAY=":$display_number"
for _ in $(seq 1 100); do
  [[ -e /tmp/.X11-unix/X$display_number ]] && break
  sleep 0.05
done
openbox >/dev/null 2>&1 &
cleanup_pids+=($!)

# (Secret Service for the key store: set up by the key-store work.)

"$@"
fi

cleanup_pids=()
cleanup() {
  for pid in "${cleanup_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# Virtual display.
display_number=$((90 + RANDOM % 400))
while [[ -e /tmp/.X11-unix/X$display_number || -e /tmp/.X$display_number-lock ]]; do
  display_number=$((display_number + 1))
done
Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
cleanup_pids+=($!)
export DISPLAY=":$display_number"
for _ in $(seq 1 100); do
  [[ -e /tmp/.X11-unix/X$display_number ]] && break
  sleep 0.05
done
openbox >/dev/null 2>&1 &
cleanup_pids+=($!)

# A keyring that stores secrets encrypted: unlocked with a non-empty password, in its own HOME.
session_home=$(mktemp -d /tmp/corvane-session.XXXXXX)
export CORVANE_SESSION_HOME="$session_home"
mkdir -p "$session_home/.local/share/keyrings"
eval "$(printf 'corvane-session-password' | HOME="$session_home" XDG_DATA_HOME="$session_home/.local/share" \
  gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
HOME="$session_home" XDG_DATA_HOME="$session_home/.local/share" \
  gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true
if [[ -n "${GNOME_KEYRING_CONTROL:-}" ]]; then :; fi
pid=$(pgrep -u "$(id -u)" -n gnome-keyring-d || true)
[[ -n "$pid" ]] && cleanup_pids+=("$pid")

"$@"
