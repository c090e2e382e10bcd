#!/usr/bin/env bash
# The headless runner answers obtener_dispositivos_audio with the test server's sinks in order,
# keys id, nombre, default; without a server it answers the listing failure.
set -u
runner=$1
pedido='{"cmd":"obtener_dispositivos_audio","args":{}}'
esperado='{"ok":[{"id":"pulse:corvalo_prueba_s16","nombre":"Prueba S16 44100 Hz","default":true},{"id":"pulse:corvalo_prueba_f32","nombre":"Prueba F32 48000 Hz","default":false},{"id":"pulse:corvalo_prueba_s24","nombre":"Prueba S24 48000 Hz","default":false}'
salida=$(echo "$pedido" | "$runner")
case $salida in
  "$esperado"*) ;;
  *) echo "respuesta inesperada: $salida" >&2; exit 1 ;;
esac
sin_servidor=$(echo "$pedido" | PULSE_SERVER=unix:/nonexistent/corvalo/s "$runner")
if [[ $sin_servidor != '{"err":"No se pudieron enumerar las salidas de audio: Connection refused"}' ]]; then
  echo "sin servidor: $sin_servidor" >&2
  exit 1
fi
