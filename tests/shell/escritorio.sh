# Sourced by the scripts that run the real window: a virtual display with a light window
# manager inside a session bus of its own, a fresh set of user folders, and waits for windows.

# Runs the calling script again inside its own session bus and virtual display, unless the
# variable named $1 says it already is there: escritorio_entrar VARIABLE SCRIPT ARGS...
escritorio_entrar() {
  local variable=$1 guion=$2
  shift 2
  if [[ -z "${!variable:-}" ]]; then
    export "$variable=1"
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x900x24 -nolisten tcp" "$guion" "$@"
  fi
}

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

# Starts the window manager (its process id in pid_wm) and waits until it answers.
escritorio_wm() {
  openbox >/dev/null 2>&1 &
  pid_wm=$!
  for _ in $(seq 1 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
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
