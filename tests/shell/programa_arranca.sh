#!/usr/bin/env bash
# The shipped program: its window "Corvalo 2" shows, and the close button ends it (answering the
# page's question with its default button when the page asks).
set -uo pipefail
source "$(dirname "$(readlink -f "$0")")/escritorio.sh"
escritorio_entrar CORVALO_PRUEBA_DENTRO "$0" "$@"
tmp=$(mktemp -d /tmp/corvalo-arranca.XXXXXX)
escritorio_carpetas "$tmp"
escritorio_sanitizadores
escritorio_wm
"$1" >"$tmp/salida" 2>&1 &
pid=$!
fin() { kill "$pid" "$pid_wm" 2>/dev/null; rm -rf "$tmp"; }
trap fin EXIT
id=$(esperar_ventana '^Corvalo 2$' 200)
[[ -n $id ]] || { echo "FALLO: no se vio la ventana"; cat "$tmp/salida"; exit 1; }
echo "ventana $id"
sleep 2
wmctrl -c "Corvalo 2"
for i in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  # The page asks before closing: its question's default button closes.
  if (( i % 20 == 10 )); then xdotool key --clearmodifiers Return; fi
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then echo "FALLO: sigue abierto"; cat "$tmp/salida"; exit 1; fi
wait "$pid"
codigo=$?
echo "terminó con código $codigo"
[[ $codigo == 0 ]]
