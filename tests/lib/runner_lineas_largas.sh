#!/usr/bin/env bash
# Long lines through the headless runner, under a memory cap: a line past the length bound is
# refused with one clear line and read past without being kept, a line at the bound (and its CR)
# is still read, a deeply nested request within the bound costs no more than a shallow one, a bad
# command name is quoted by a short prefix only, and the runner answers every line and goes on.
# A 50 MB line of "[" used to take 3.7 GB and 6 s before its answer.
#
#   runner_lineas_largas.sh RUNNER
# With CORVALO_SANITIZAR set (a sanitized build reserves terabytes of address space) the cap is
# left off; the time bound still holds.
set -u
runner=$1
tmp=$(mktemp -d /tmp/corvalo-lineas-largas.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

repetir() {  # $1 copies of the text $2
  head -c "$1" /dev/zero | tr '\0' "$2"
}
maximo=$((1 << 20))
falta='{"err":"No se pudo abrir el archivo: No such file or directory"}'
simple='{"cmd":"obtener_duracion_audio","args":{"ruta":"/no/existe.mp3"}}'
larga='{"err":"La línea supera el largo máximo de un pedido (1048576 bytes): no se lee"}'
# A request padded with blanks to exactly n bytes: {"cmd":...,"args":{"ruta":...}}  + blanks.
rellenar() {  # $1 total bytes
  printf '%s' "$simple"
  repetir $(($1 - ${#simple})) ' '
}
nombre=$(repetir 200000 'x')

{
  repetir 50000000 '['; echo                      # 1: far past the bound
  echo "$simple"                                  # 2: the next line is read as usual
  rellenar "$maximo"; printf '\r\n'               # 3: at the bound, with its CR
  rellenar $((maximo + 1)); echo                  # 4: one byte past it
  # 5: nested 400 000 deep in the arguments, within the length bound
  printf '{"cmd":"obtener_duracion_audio","args":{"ruta":"/no/existe.mp3","z":'
  repetir 400000 '['; repetir 400000 ']'; echo '}}'
  # 6: nested as deep outside the arguments: does no harm
  printf '{"cmd":"obtener_duracion_audio","args":{"ruta":"/no/existe.mp3"},"otro":'
  repetir 400000 '{'; echo
  printf '{"cmd":"%s","args":{}}\n' "$nombre"     # 7: a long unknown name
  printf '{"cmd":"%s\xc3\xb1","args":{}}\n' "$(repetir 63 'a')"  # 8: cut before a character
  echo "$simple"                                  # 9
} >"$tmp/pedidos"

esperadas=(
  "$larga"
  "$falta"
  "$falta"
  "$larga"
  '{"err":"Los argumentos del comando obtener_duracion_audio están anidados a más de 32 niveles"}'
  '{"err":"La línea no es un objeto JSON"}'
  "{\"err\":\"Comando desconocido: $(repetir 64 'x')…\"}"
  "{\"err\":\"Comando desconocido: $(repetir 63 'a')…\"}"
  "$falta"
)

(
  # The runner with its libraries maps under 200 MB; the cap is far below what a line of the
  # first kind cost when it was kept and parsed whole.
  [[ -z ${CORVALO_SANITIZAR-} ]] && ulimit -v 524288
  exec timeout 60 "$runner" <"$tmp/pedidos" >"$tmp/respuestas" 2>"$tmp/errores"
)
estado=$?
mapfile -t respuestas <"$tmp/respuestas"
fallos=0
for i in "${!esperadas[@]}"; do
  if [[ ${respuestas[$i]-} != "${esperadas[$i]}" ]]; then
    echo "FALLO en el pedido $((i + 1))"
    echo "  se esperaba: ${esperadas[$i]}"
    llego=${respuestas[$i]-(nada)}
    echo "  llegó:       ${llego:0:200}"
    fallos=$((fallos + 1))
  fi
done
if (( ${#respuestas[@]} != ${#esperadas[@]} )); then
  echo "llegaron ${#respuestas[@]} respuestas para ${#esperadas[@]} pedidos"
  fallos=$((fallos + 1))
fi
if (( estado != 0 )); then
  echo "el runner terminó con estado $estado"
  tail -5 "$tmp/errores"
  fallos=$((fallos + 1))
fi
(( fallos == 0 )) && echo "todo bien"
(( fallos == 0 ))
