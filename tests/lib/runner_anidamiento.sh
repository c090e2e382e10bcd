#!/usr/bin/env bash
# Requests that nest arrays very deeply, through the headless runner: arguments nested beyond the
# bound are refused with a message that names the command, deep values anywhere else in a line
# do no harm, and the runner answers every line and goes on (it used to die of a stack overflow
# copying 100 000 nested arrays).
#
#   runner_anidamiento.sh RUNNER
set -u
runner=$1
source "$(dirname "$(readlink -f "$0")")/pedidos_runner.sh"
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

pedir_y_comparar "$runner" 60
