#!/usr/bin/env bash
# Installs everything a fresh Debian machine needs to build, run and test Corvalo 2.
# Safe to run again: apt-get and npm ci skip what is already in place.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PAQUETES=(
  # build
  build-essential g++ cmake ninja-build pkg-config git
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libpulse-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  nlohmann-json3-dev brotli libbrotli-dev
  # media element of the web view
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav
  # native tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # sound in tests: a private server with null sinks, fixtures encoded at test time
  pulseaudio pulseaudio-utils ffmpeg sox
  # the real window and the real page in tests
  xvfb xauth dbus dbus-x11 webkit2gtk-driver x11-utils xdotool xclip imagemagick openbox wmctrl
  chromium fonts-dejavu-core fonts-inter fonts-symbola
  # page build (the machine's Node.js carries npm; Debian's npm only where it does not)
  nodejs
)

faltan=()
for p in "${PAQUETES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
done
command -v npm >/dev/null 2>&1 || faltan+=(npm)
if [ "${#faltan[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${faltan[@]}"
fi

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -f "$raiz/ui/package-lock.json" ]; then
  (cd "$raiz/ui" && npm ci --no-audit --no-fund)
fi
