#!/usr/bin/env bash
# Every command that takes a path, through the headless runner, on paths that are not regular
# files once links are resolved (a FIFO, a link to /dev/zero, the runner's own standard input)
# and on paths with a NUL byte: each is refused at once with the command's own text, and the
# runner goes on. A FIFO used to block the open for ever and the link to /dev/zero to be read
# without end, so the whole run is bounded.
#
#   runner_rutas_no_regulares.sh RUNNER        (needs the test server: a load reaches the file
#                                               step only after its output is open)
set -u
runner=$1
source "$(dirname "$(readlink -f "$0")")/pedidos_runner.sh"
dir=$(mktemp -d /tmp/corvalo-rutas.XXXXXX)
trap 'rm -rf "$dir"' EXIT

mkfifo "$dir/tuberia.mp3"
ln -s /dev/zero "$dir/cero.mp3"
sox -q -n -r 44100 -c 2 "$dir/ok.wav" synth 1 sine 440
ln -s ok.wav "$dir/enlace.wav"
dispositivo=pulse:corvalo_prueba_s16

fifo="no es un archivo regular, es una tubería (FIFO)"
caracteres="no es un archivo regular, es un dispositivo de caracteres"
nulo="la ruta contiene un carácter nulo"

pedidos=()
esperadas=()
# caso RUTA_JSON  CARGA  PRUEBA_ARCHIVO  DURACION  METADATOS  (each expected answer line)
caso() {
  local ruta=$1
  pedidos+=("{\"cmd\":\"audio_cargar_reproducir\",\"args\":{\"reproductor\":\"cue\",\"ruta\":\"$ruta\",\"dispositivoId\":\"$dispositivo\",\"volumen\":1}}")
  esperadas+=("$2")
  pedidos+=("{\"cmd\":\"probar_archivo_audio\",\"args\":{\"dispositivoId\":\"$dispositivo\",\"ruta\":\"$ruta\"}}")
  esperadas+=("$3")
  pedidos+=("{\"cmd\":\"obtener_duracion_audio\",\"args\":{\"ruta\":\"$ruta\"}}")
  esperadas+=("$4")
  pedidos+=("{\"cmd\":\"obtener_metadatos_audio\",\"args\":{\"ruta\":\"$ruta\"}}")
  esperadas+=("$5")
}
no_abre() {  # the four refusals for one reason
  caso "$1" "{\"err\":\"No se pudo abrir el archivo de audio: $2\"}" \
            "{\"err\":\"No se pudo abrir el archivo de audio: $2\"}" \
            "{\"err\":\"No se pudo abrir el archivo: $2\"}" \
            "{\"err\":\"No se pudo abrir el archivo: $2\"}"
}

no_abre "$dir/tuberia.mp3" "$fifo"
no_abre "$dir/cero.mp3" "$caracteres"
no_abre /dev/stdin "$fifo"
no_abre /proc/self/fd/0 "$fifo"
# Cut at the NUL the path would name ok.wav, which exists and plays.
caso "$dir/ok.wav\\u0000x" \
  "{\"err\":\"El archivo no existe: $dir/ok.wav\\u0000x\"}" \
  "{\"err\":\"El archivo no existe: $dir/ok.wav\\u0000x\"}" \
  "{\"err\":\"No se pudo abrir el archivo: $nulo\"}" \
  "{\"err\":\"No se pudo abrir el archivo: $nulo\"}"
caso "$dir/no-existe.wav\\u0000" \
  "{\"err\":\"El archivo no existe: $dir/no-existe.wav\\u0000\"}" \
  "{\"err\":\"El archivo no existe: $dir/no-existe.wav\\u0000\"}" \
  "{\"err\":\"No se pudo abrir el archivo: $nulo\"}" \
  "{\"err\":\"No se pudo abrir el archivo: $nulo\"}"
# A link to a regular file is read as the file; and the runner is still answering.
pedidos+=("{\"cmd\":\"obtener_duracion_audio\",\"args\":{\"ruta\":\"$dir/enlace.wav\"}}")
esperadas+=('{"ok":1.0}')
pedidos+=("{\"cmd\":\"obtener_metadatos_audio\",\"args\":{\"ruta\":\"$dir/enlace.wav\"}}")
esperadas+=('{"ok":{"titulo":null,"artista":null,"album":null,"anio":null}}')

# A file named in Latin-1, as the page and the runner name it: each byte that is not UTF-8 marked
# as U+EF00 plus the byte. Its replacement character names nothing.
cp "$dir/ok.wav" "$dir/$(printf 'Canci\xf3n.wav')"
pedidos+=("{\"cmd\":\"obtener_duracion_audio\",\"args\":{\"ruta\":\"$dir/Canci\\uEFF3n.wav\"}}")
esperadas+=('{"ok":1.0}')
pedidos+=("{\"cmd\":\"obtener_metadatos_audio\",\"args\":{\"ruta\":\"$dir/Canci\\uEFF3n.wav\"}}")
esperadas+=('{"ok":{"titulo":null,"artista":null,"album":null,"anio":null}}')
pedidos+=("{\"cmd\":\"audio_cargar_reproducir\",\"args\":{\"reproductor\":\"cue\",\"ruta\":\"$dir/Canci\\uEFF3n.wav\",\"dispositivoId\":\"$dispositivo\",\"volumen\":0}}")
esperadas+=('{"ok":1.0}')
pedidos+=("{\"cmd\":\"obtener_duracion_audio\",\"args\":{\"ruta\":\"$dir/Canci\\uFFFDn.wav\"}}")
esperadas+=('{"err":"No se pudo abrir el archivo: No such file or directory"}')

# The requests come through a pipe, so the runner's standard input is a FIFO too.
pedir_y_comparar "$runner" 60
