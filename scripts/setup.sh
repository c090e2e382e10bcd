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
  xvfb xauth dbus dbus-x11 at-spi2-core webkit2gtk-driver x11-utils xdotool xclip imagemagick openbox wmctrl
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
  if [ -n "$SUDO" ] && ! command -v sudo >/dev/null 2>&1; then
    echo "setup.sh: installing the missing packages needs root, and sudo is not installed:" >&2
    echo "  ${faltan[*]}" >&2
    echo "Install them as root (apt-get install ...) or install sudo, then run this again." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${faltan[@]}"
fi

# The page's build tools (Vite 8, Vitest 4) need Node.js ^20.19 or >= 22.12; Debian 12's own
# nodejs is 18, with which the page's build fails later with an obscure import error.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number);
              process.exit((a === 20 && b >= 19) || (a === 22 && b >= 12) || a > 22 ? 0 : 1)'; then
  echo "setup.sh: Node.js $(node --version) is too old for the page's build (needs ^20.19 or >= 22.12)." >&2
  echo "Install Node.js 20 or 22 (for instance from NodeSource's apt repository) and run this again." >&2
  exit 1
fi

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -f "$raiz/ui/package-lock.json" ]; then
  (cd "$raiz/ui" && npm ci --no-audit --no-fund --no-update-notifier)
fi
