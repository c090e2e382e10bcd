#!/usr/bin/env bash
# Requests that nest arrays very deeply, through the headless runner: arguments nested beyond the
# bound are refused with a message that names the command, deep values anywhere else in a line
# do no harm, and the runner answers every line and goes on (it used to die of a stack overflow
# copying 100 000 nested arrays).
#
#   runner_anidamiento.sh RUNNER
set -u
runner=$1
anidar() {  # $1 levels of nested arrays
  printf '%*s' "$1" '' | tr ' ' '['
  printf '%*s' "$1" '' | tr ' ' ']'
}
hondo=$(anidar 100000)
falta='{"err":"No se pudo abrir el archivo: No such file or directory"}'
rechazo='{"err":"Los argumentos del comando obtener_duracion_audio están anidados a más de 32 niveles"}'

pedidos=(
  "{\"cmd\":\"obtener_duracion_audio\",\"args\":{\"ruta\":\"/no/existe.mp3\",\"z\":$hondo}}"
  "{\"cmd\":\"obtener_duracion_audio\",\"args\":$hondo}"
  "{\"cmd\":\"obtener_duracion_audio\",\"args\":{\"ruta\":\"/no/existe.mp3\",\"z\":{\"a\":$(anidar 31)}}}"
  "{\"cmd\":\"audio_configurar_eq\",\"args\":{\"activo\":true,\"modo\":10,\"preampDb\":0,\"ganancias\":$hondo}}"
  "{\"cmd\":\"comando_inexistente\",\"args\":{\"z\":$hondo}}"
  "{\"cmd\":\"obtener_duracion_audio\",\"args\":{\"ruta\":\"/no/existe.mp3\"},\"otro\":$hondo}"
  "$hondo"
  # 32 levels with the body itself: still read.
  "{\"cmd\":\"obtener_duracion_audio\",\"args\":{\"ruta\":\"/no/existe.mp3\",\"z\":$(anidar 31)}}"
  "{\"cmd\":\"obtener_duracion_audio\",\"args\":{\"ruta\":\"/no/existe.mp3\"}}"
)
esperadas=(
  "$rechazo"
  "$rechazo"
  "$rechazo"
  '{"err":"Los argumentos del comando audio_configurar_eq están anidados a más de 32 niveles"}'
  '{"err":"Comando desconocido: comando_inexistente"}'
  "$falta"
  '{"err":"La línea no es un objeto JSON"}'
  "$falta"
  "$falta"
)

tmp=$(mktemp -d /tmp/corvalo-anidado.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
printf '%s\n' "${pedidos[@]}" | timeout 60 "$runner" >"$tmp/respuestas" 2>"$tmp/errores"
estado=$?
mapfile -t respuestas <"$tmp/respuestas"
fallos=0
for i in "${!pedidos[@]}"; do
  if [[ ${respuestas[$i]-} != "${esperadas[$i]}" ]]; then
    echo "FALLO en el pedido $((i + 1)) (${pedidos[$i]:0:90}...)"
    echo "  se esperaba: ${esperadas[$i]}"
    echo "  llegó:       ${respuestas[$i]-(nada)}"
    fallos=$((fallos + 1))
  fi
done
if (( estado != 0 )); then
  echo "el runner terminó con estado $estado"
  tail -5 "$tmp/errores"
  fallos=$((fallos + 1))
fi
(( fallos == 0 )) && echo "todo bien"
(( fallos == 0 ))
