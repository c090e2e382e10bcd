#!/usr/bin/env bash
# Measures start-up to a loaded page under Xvfb with openbox, with a fresh set of user folders:
#   bench/shell/medir_arranque.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
if [[ -z "${CORVALO_BENCH_DENTRO:-}" ]]; then
  export CORVALO_BENCH_DENTRO=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x900x24 -nolisten tcp" "$0" "$build"
fi
tmp=$(mktemp -d /tmp/corvalo-bench.XXXXXX)
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config XDG_DATA_HOME=$tmp/.local/share XDG_CACHE_HOME=$tmp/.cache
export XDG_STATE_HOME=$tmp/.local/state NO_AT_BRIDGE=1 GDK_BACKEND=x11
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 1 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
CORVALO_PROGRAMA_PRUEBA=$build/tests/corvalo2-prueba-ventana "$build/bench/bench_arranque"
