#!/usr/bin/env bash
# Without a display the program cannot be built: it says so on standard error and ends abnormally.
set -uo pipefail
tmp=$(mktemp -d /tmp/corvalo-sin-pantalla.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
ulimit -c 0
export TSAN_OPTIONS=${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(dirname "$(readlink -f "$0")")/tsan_gtk.supp
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$tmp" XDG_DATA_HOME="$tmp/d" XDG_CONFIG_HOME="$tmp/c" \
  XDG_CACHE_HOME="$tmp/k" XDG_STATE_HOME="$tmp/s" "$1" 2>"$tmp/error"
codigo=$?
cat "$tmp/error"
[[ $codigo -ne 0 ]] || { echo "FALLO: terminó con 0"; exit 1; }
grep -q "^error al ejecutar la aplicación: " "$tmp/error" || { echo "FALLO: sin el mensaje"; exit 1; }
echo "bien: código $codigo"
