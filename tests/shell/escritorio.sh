# Sourced by the scripts that run the real window: a virtual display with a light window
# manager inside a session bus of its own, a fresh set of user folders, and waits for windows.

# Runs the calling script again inside its own session bus and virtual display, unless the
# variable named $1 says it already is there: escritorio_entrar VARIABLE SCRIPT ARGS...
escritorio_entrar() {
  local variable=$1 guion=$2
  shift 2
  if [[ -z "${!variable:-}" ]]; then
    export "$variable=1"
    exec dbus-run-session -- bash "${BASH_SOURCE[0]}" --pantalla "$guion" "$@"
  fi
}

# bash escritorio.sh --pantalla SCRIPT ARGS...: runs SCRIPT on a virtual display of its own and
# ends the display after it, with SCRIPT's exit status. Xvfb picks a free display number itself
# and says which (-displayfd), so that test runs started at the same time by other builds never
# race for one, as they did with a number guessed from the lock files.
escritorio_pantalla() {
  local guion=$1 dir numero="" pid_x codigo
  shift
  dir=$(mktemp -d /tmp/corvalo-pantalla.XXXXXX)
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$dir/numero" 2>"$dir/errores" &
  pid_x=$!
  for _ in $(seq 1 600); do
    numero=$(tr -dc '0-9' <"$dir/numero")
    [[ -n $numero ]] && break
    kill -0 "$pid_x" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $numero ]]; then
    echo "FALLO: Xvfb no indicó su pantalla en 60 s; final de su error estándar:"
    tail -c 4000 "$dir/errores"
    kill "$pid_x" 2>/dev/null
    rm -rf "$dir"
    exit 1
  fi
  DISPLAY=:$numero "$guion" "$@"
  codigo=$?
  kill "$pid_x" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$pid_x" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid_x" 2>/dev/null
  wait "$pid_x" 2>/dev/null
  rm -rf "$dir"
  exit "$codigo"
}

if [[ ${BASH_SOURCE[0]} == "$0" && ${1:-} == --pantalla ]]; then
  shift
  escritorio_pantalla "$@"
fi

# Fresh user folders under the home folder $1, and GTK on X11 without the accessibility bus.
escritorio_carpetas() {
  export HOME=$1
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  export XDG_STATE_HOME=$HOME/.local/state NO_AT_BRIDGE=1 GDK_BACKEND=x11
}

# GTK and WebKit keep memory until exit by design; a sanitizer build checks our code, not theirs.
escritorio_sanitizadores() {
  local aqui
  aqui=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
  export TSAN_OPTIONS=${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$aqui/tsan_gtk.supp
}

# The X tools with a bound each: a "--sync" that waits for a window that never comes, or a display
# that stopped answering, fails the step instead of holding the test until CTest's limit.
xdotool() { timeout 20 xdotool "$@"; }
wmctrl() { timeout 10 wmctrl "$@"; }

# Starts the window manager (its process id in pid_wm) and waits up to a minute until it answers;
# otherwise ends the script (its EXIT trap cleans up) with what openbox said.
escritorio_wm() {
  local errores_wm
  errores_wm=$(mktemp /tmp/corvalo-openbox.XXXXXX)
  openbox >/dev/null 2>"$errores_wm" &
  pid_wm=$!
  for _ in $(seq 1 600); do
    if wmctrl -m >/dev/null 2>&1; then rm -f "$errores_wm"; return 0; fi
    kill -0 "$pid_wm" 2>/dev/null || break
    sleep 0.1
  done
  echo "FALLO: openbox no respondió en 60 s; final de su error estándar:"
  tail -c 4000 "$errores_wm"
  kill "$pid_wm" 2>/dev/null
  rm -f "$errores_wm"
  exit 1
}

# Waits up to $2 tenths of a second for a visible window whose title matches $1, other than the
# window $3 when given; prints its id (nothing when none showed).
esperar_ventana() {
  local titulo=$1 veces=$2 excluir=${3:-} v
  for _ in $(seq 1 "$veces"); do
    v=$(xdotool search --onlyvisible --name "$titulo" 2>/dev/null | { if [[ -n $excluir ]]; then grep -vx "$excluir"; else cat; fi; } | head -1)
    [[ -n $v ]] && { echo "$v"; return 0; }
    sleep 0.1
  done
}
