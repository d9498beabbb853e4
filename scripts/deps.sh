#!/usr/bin/env bash
# Installs the Debian packages corvane needs to build, run and test, when any is missing.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # back end
  nlohmann-json3-dev libicu-dev libasio-dev libcurl4-openssl-dev libsecret-1-dev libbrotli-dev
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # the symbols the page draws (locks, clock) in any web view
  fonts-noto-color-emoji
  # the Windows build: MinGW-w64 cross compiler, its tools, and Wine to run its tests
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64 wine64 icoutils
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev python3 procps iproute2
  xvfb xauth dbus dbus-x11 gnome-keyring xdotool x11-utils openbox imagemagick chromium
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
