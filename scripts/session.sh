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
cleanup_dirs=()
cleanup() {
  for pid in "${cleanup_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${cleanup_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for dir in "${cleanup_dirs[@]}"; do rm -rf "$dir"; done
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
# The window manager is ready once it has announced itself on the root window.
for _ in $(seq 1 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

# Secret Service for the key store: a gnome-keyring unlocked with a non-empty password (a keyring
# with an empty password is stored unencrypted), its files in a temporary HOME.
session_home=$(mktemp -d /tmp/corvane-session.XXXXXX)
cleanup_dirs+=("$session_home")
mkdir -p "$session_home/.local/share/keyrings"
printf '%s' "corvane-session-$RANDOM$RANDOM" |
  HOME="$session_home" XDG_DATA_HOME="$session_home/.local/share" XDG_CACHE_HOME="$session_home/.cache" \
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
cleanup_pids+=($!)
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.05
done
if ! dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
  string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
  echo "session.sh: the keyring did not start" >&2
  exit 1
fi
# Where the keyring keeps its files (the key-store tests search them).
export CORVANE_KEYRING_DIR="$session_home/.local/share/keyrings"

"$@"
