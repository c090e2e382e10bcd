# Sourced by the runner's tests. pedir_y_comparar RUNNER SECONDS: sends the lines of the array
# `pedidos` to one run of RUNNER, through a pipe, bounded at SECONDS, and compares each answer
# line with the same entry of the array `esperadas`. Prints every difference and what the runner
# wrote to standard error when it did not end normally; succeeds only when all lines match and
# the runner ended with status 0.
pedir_y_comparar() {
  local runner=$1 segundos=$2 tmp estado fallos=0 i
  tmp=$(mktemp -d /tmp/corvalo-pedidos.XXXXXX)
  printf '%s\n' "${pedidos[@]}" | timeout "$segundos" "$runner" >"$tmp/respuestas" 2>"$tmp/errores"
  estado=$?
  local respuestas=()
  mapfile -t respuestas <"$tmp/respuestas"
  for i in "${!pedidos[@]}"; do
    if [[ ${respuestas[$i]-} != "${esperadas[$i]}" ]]; then
      echo "FALLO en el pedido $((i + 1)): ${pedidos[$i]:0:160}"
      echo "  se esperaba: ${esperadas[$i]}"
      echo "  llegó:       ${respuestas[$i]-(nada)}"
      fallos=$((fallos + 1))
    fi
  done
  if (( estado != 0 )); then
    if (( estado == 124 )); then echo "el runner no respondió en $segundos s"
    else echo "el runner terminó con estado $estado"; fi
    tail -5 "$tmp/errores"
    fallos=$((fallos + 1))
  fi
  rm -rf "$tmp"
  (( fallos == 0 )) && echo "todo bien"
  (( fallos == 0 ))
}
