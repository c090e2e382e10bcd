#!/usr/bin/env bash
# Measures start-up to a loaded page under Xvfb with openbox, with a fresh set of user folders:
#   bench/shell/medir_arranque.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
source "$(dirname "$(readlink -f "$0")")/../../tests/shell/escritorio.sh"
escritorio_entrar CORVALO_BENCH_DENTRO "$0" "$build"
tmp=$(mktemp -d /tmp/corvalo-bench.XXXXXX)
escritorio_carpetas "$tmp"
escritorio_wm
trap 'kill $pid_wm 2>/dev/null; rm -rf "$tmp"' EXIT
CORVALO_PROGRAMA_PRUEBA=$build/tests/corvalo2-prueba-ventana "$build/bench/bench_arranque"
