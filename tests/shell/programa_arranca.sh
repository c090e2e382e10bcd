#!/usr/bin/env bash
# The shipped program: its window "Corvalo 2" shows, and the close button ends it (answering the
# page's question with its default button when the page asks).
set -uo pipefail
if [[ -z "${CORVALO_PRUEBA_DENTRO:-}" ]]; then
  export CORVALO_PRUEBA_DENTRO=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x900x24 -nolisten tcp" "$0" "$@"
fi
tmp=$(mktemp -d /tmp/corvalo-arranca.XXXXXX)
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config XDG_DATA_HOME=$tmp/.local/share XDG_CACHE_HOME=$tmp/.cache
export XDG_STATE_HOME=$tmp/.local/state NO_AT_BRIDGE=1 GDK_BACKEND=x11
# GTK and WebKit keep memory until exit by design; a sanitizer build checks our code, not theirs.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export TSAN_OPTIONS=${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(dirname "$(readlink -f "$0")")/tsan_gtk.supp
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 1 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
"$1" >"$tmp/salida" 2>&1 &
pid=$!
fin() { kill "$pid" "$wm" 2>/dev/null; rm -rf "$tmp"; }
trap fin EXIT
id=""
for _ in $(seq 1 200); do
  id=$(xdotool search --onlyvisible --name '^Corvalo 2$' 2>/dev/null | head -1)
  [[ -n $id ]] && break
  sleep 0.1
done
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
