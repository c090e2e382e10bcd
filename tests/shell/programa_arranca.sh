#!/usr/bin/env bash
# The shipped program: its window "Corvalo 2" shows, and the close button ends it once the page's
# question is answered with its confirming button (one arrow key right of the default one, which
# keeps the program running).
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
# At once, before the page may be listening: the request waits for it.
wmctrl -c "Corvalo 2"
preguntado=0
for i in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  # Keys that reach the question before it has the focus are lost: sent again now and then. The
  # arrow stops at the last button, so a second press cannot come back to the default one.
  if (( i % 20 == 10 )); then
    pregunta=$(esperar_ventana '^Confirmar salida de Corvalo 2$' 1)
    if [[ -n $pregunta ]]; then
      preguntado=1
      xdotool windowactivate --sync "$pregunta" 2>/dev/null
      xdotool key --clearmodifiers Right Return
    fi
  fi
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then echo "FALLO: sigue abierto"; cat "$tmp/salida"; exit 1; fi
wait "$pid"
codigo=$?
echo "terminó con código $codigo"
(( preguntado )) || { echo "FALLO: cerró sin preguntar"; cat "$tmp/salida"; exit 1; }
[[ $codigo == 0 ]]
