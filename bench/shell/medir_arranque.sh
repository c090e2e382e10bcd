#!/usr/bin/env bash
# Start-up to the painted page under Xvfb with openbox, with a fresh set of user folders: the
# program (its test build, which adds only the measuring page script) beside bench/vista_minima
# showing the same built page, started in turn; prints min and median of each and their ratio.
#   bench/shell/medir_arranque.sh BUILD_DIR [RUNS]
# The program's own environment switches apply (e.g. CORVALO_COMPOSICION=siempre).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
veces=${2:-7}
source "$(dirname "$(readlink -f "$0")")/../../tests/shell/escritorio.sh"
escritorio_entrar CORVALO_BENCH_DENTRO "$0" "$build" "$veces"
tmp=$(mktemp -d /tmp/corvalo-bench.XXXXXX)
escritorio_carpetas "$tmp"
escritorio_wm
# The web view's processes may still be writing their caches for a moment after each program ends.
limpiar() {
  kill "$pid_wm" 2>/dev/null
  for _ in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$tmp" 2>/dev/null && return; sleep 0.2; done
}
trap limpiar EXIT
uptime
"$build/bench/bench_arranque" "$build/tests/corvalo2-prueba-ventana" "$build/bench/vista_minima" \
  "$build/config/ui-dist" "$veces"
