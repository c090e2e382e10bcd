#!/usr/bin/env bash
# A private PulseAudio server for the tests, with null sinks whose monitors can be recorded.
#
#   servidor_prueba.sh start DIR      start it (stopping a previous one in DIR first); prints
#                                     PULSE_SERVER=unix:DIR/s and writes the same line to DIR/entorno
#   servidor_prueba.sh stop DIR       stop the server started in DIR, by its own process id
#   servidor_prueba.sh con DIR CMD..  start it, run CMD with PULSE_SERVER set, stop it, exit with CMD's status
#
# Shell use:  export "$(tests/audio/servidor_prueba.sh start /tmp/x)"; ...; tests/audio/servidor_prueba.sh stop /tmp/x
#
# Sinks (names fixed, so tests can look for them):
#   corvalo_prueba_s16   s16le 44100 Hz stereo, the default sink
#   corvalo_prueba_f32   float32le 48000 Hz stereo
#   corvalo_prueba_s24   s24le 48000 Hz stereo (a format the tone test does not support)
# No system or user configuration is read; the server has its own runtime, state and home folders
# under DIR, answers anonymous clients on its own unix socket, and never exits on idle.
# CORVALO_COLA_AMPLIA, when it names the built tests/audio/cola_amplia.c library, is preloaded into
# the server so that its socket queues 128 pending connections rather than five.
set -u

uso() { echo "uso: $0 start DIR | stop DIR | con DIR CMD..." >&2; exit 2; }

parar() {
  local dir=$1 pid
  if [[ -f $dir/oyentes ]]; then
    local o
    for o in $(cat "$dir/oyentes"); do
      [[ $o =~ ^[0-9]+$ ]] && tr '\0' ' ' </proc/$o/cmdline 2>/dev/null | grep -q corvalo-oyente \
        && kill "$o" 2>/dev/null
    done
    rm -f "$dir/oyentes"
  fi
  [[ -f $dir/pid ]] || return 0
  pid=$(cat "$dir/pid")
  rm -f "$dir/pid"
  [[ $pid =~ ^[0-9]+$ ]] || return 0
  # Only our own daemon: the process must still be a pulseaudio started with our config file.
  if [[ -r /proc/$pid/cmdline ]] && tr '\0' ' ' </proc/$pid/cmdline | grep -q -- "-F $dir/servidor.pa"; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || return 0
      sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null
  fi
  return 0
}

# A null sink that nobody listens to goes idle, and the first stream that starts on an idle sink
# waits up to two seconds before it is first pulled. So every sink gets a listener on its monitor
# for the server's whole life (at the sink's own rate, so that the sink never switches rate), and
# start answers once each monitor delivers.
mantener_activos() {
  local dir=$1 sock=$2 s
  : >"$dir/oyentes"
  for s in corvalo_prueba_s16 corvalo_prueba_f32 corvalo_prueba_s24; do
    PULSE_SERVER=unix:$sock HOME=$dir/home setsid parec -d "$s.monitor" --fix-format --fix-rate \
      --fix-channels --latency-msec=10 --client-name=corvalo-oyente >/dev/null 2>&1 </dev/null &
    echo "$!" >>"$dir/oyentes"
  done
  for s in corvalo_prueba_s16 corvalo_prueba_f32 corvalo_prueba_s24; do
    PULSE_SERVER=unix:$sock HOME=$dir/home timeout 10 parec -d "$s.monitor" --fix-format \
      --fix-rate --fix-channels --latency-msec=10 2>/dev/null | head -c 8192 >/dev/null
  done
}

iniciar() {
  local dir=$1
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  parar "$dir"
  rm -rf "$dir/runtime" "$dir/state" "$dir/home" "$dir/s"
  mkdir -p "$dir/runtime" "$dir/state" "$dir/home"
  chmod 700 "$dir/runtime"
  local sock=$dir/s
  if (( ${#sock} > 100 )); then
    echo "servidor_prueba: socket path too long: $sock" >&2
    exit 1
  fi
  cat >"$dir/servidor.pa" <<PA
load-module module-native-protocol-unix socket=$sock auth-anonymous=1
load-module module-null-sink sink_name=corvalo_prueba_s16 format=s16le rate=44100 channels=2 sink_properties='device.description="Prueba S16 44100 Hz"'
load-module module-null-sink sink_name=corvalo_prueba_f32 format=float32le rate=48000 channels=2 sink_properties='device.description="Prueba F32 48000 Hz"'
load-module module-null-sink sink_name=corvalo_prueba_s24 format=s24le rate=48000 channels=2 sink_properties='device.description="Prueba S24 48000 Hz"'
set-default-sink corvalo_prueba_s16
PA
  # Our own daemon settings, so that no system daemon.conf takes part.
  cat >"$dir/daemon.conf" <<CONF
default-sample-format = s16le
default-sample-rate = 44100
alternate-sample-rate = 48000
resample-method = speex-float-1
flat-volumes = no
realtime-scheduling = no
# Like a desktop's sound server, it runs ahead of ordinary processes: it accepts connections on a
# short queue (five), and a test run on a busy machine otherwise finds that queue full and its
# clients refused. Where the daemon may not raise its priority it says so and runs as it is.
high-priority = yes
nice-level = -11
exit-idle-time = -1
# Samples go over the socket, never through shared memory: a stock daemon can abort in its null
# sink when many clients that share memory blocks with it come and go while monitors record.
enable-shm = no
enable-memfd = no
CONF
  (
    export PULSE_CONFIG=$dir/daemon.conf HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime PULSE_RUNTIME_PATH=$dir/runtime \
      PULSE_STATE_PATH=$dir/state XDG_CONFIG_HOME=$dir/home/.config
    unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS DISPLAY
    if [[ -n ${CORVALO_COLA_AMPLIA:-} && -f $CORVALO_COLA_AMPLIA ]]; then
      export LD_PRELOAD=$CORVALO_COLA_AMPLIA
    fi
    exec setsid pulseaudio -n -F "$dir/servidor.pa" --daemonize=no --system=no \
      --exit-idle-time=-1 --disallow-exit=yes --disallow-module-loading=no --use-pid-file=no \
      --realtime=no --high-priority=yes --log-target=stderr --log-level=warning \
      </dev/null >"$dir/servidor.log" 2>&1
  ) &
  local pid=$!
  echo "$pid" >"$dir/pid"
  # Ready when a client can reach it and the default sink is in place.
  for _ in $(seq 1 200); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "servidor_prueba: pulseaudio ended at start:" >&2
      cat "$dir/servidor.log" >&2
      rm -f "$dir/pid"
      exit 1
    fi
    if PULSE_SERVER=unix:$sock HOME=$dir/home timeout 5 pactl get-default-sink 2>/dev/null \
        | grep -qx corvalo_prueba_s16; then
      mantener_activos "$dir" "$sock"
      echo "PULSE_SERVER=unix:$sock" >"$dir/entorno"
      echo "PULSE_SERVER=unix:$sock"
      return 0
    fi
    sleep 0.05
  done
  echo "servidor_prueba: pulseaudio did not answer in 10 s" >&2
  cat "$dir/servidor.log" >&2
  parar "$dir"
  exit 1
}

[[ $# -ge 2 ]] || uso
orden=$1 dir=$2
shift 2
case $orden in
  start) iniciar "$dir" ;;
  stop) parar "$(cd "$dir" 2>/dev/null && pwd || echo "$dir")" ;;
  con)
    [[ $# -ge 1 ]] || uso
    entorno=$(iniciar "$dir") || exit 1
    dir=$(cd "$dir" && pwd)
    env "$entorno" "$@"
    rc=$?
    parar "$dir"
    exit $rc
    ;;
  *) uso ;;
esac
