#!/usr/bin/env bash
# The real window under Xvfb with a light window manager, inside its own session bus: it starts
# maximised with its title and minimum size, loads the page, answers commands through the bridge,
# refuses what the capability set does not hold, serves local files to the media element, keeps
# local storage and dialog grants across two runs, and on the close button asks the page and
# stays until the page destroys it.
#
#   ventana_real.sh PROGRAM ARTIFACTS_DIR DRAG_SOURCE_PROGRAM
set -uo pipefail

source "$(dirname "$(readlink -f "$0")")/escritorio.sh"
escritorio_entrar CORVALO_PRUEBA_DENTRO "$0" "$@"

programa=$1
artefactos=$2
fuente_arrastre=$3
aqui=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$artefactos"
tmp=$(mktemp -d /tmp/corvalo-ventana.XXXXXX)
fallos=0
pid_programa=""
pid_wm=""

limpiar() {
  [[ -n $pid_programa ]] && kill "$pid_programa" 2>/dev/null
  [[ -n $pid_wm ]] && kill "$pid_wm" 2>/dev/null
  rm -rf "$tmp"
}
trap limpiar EXIT

falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
bien() { echo "bien: $*"; }

escritorio_carpetas "$tmp/home"
escritorio_sanitizadores
export LIBGL_ALWAYS_SOFTWARE=1
mkdir -p "$HOME"
datos=$XDG_DATA_HOME/com.ostrelind.corvalo2
musica=$tmp/musica
otra=$tmp/otra
mkdir -p "$musica/sub" "$otra"
sox -q -n -r 44100 -c 2 "$musica/tono uno.wav" synth 3 sine 440
ffmpeg -loglevel error -f lavfi -i "sine=frequency=330:duration=2" -ac 2 -b:a 128k "$musica/sub/tono#dos.mp3"

mkdir -p "$datos"
mkfifo "$datos/tuberia.m3u8"

escritorio_wm

# Waits until the program's output has a line starting with $2 (seconds: $3); prints it.
esperar() {
  local salida=$1 clave=$2 segundos=$3 linea
  for _ in $(seq 1 $((segundos * 10))); do
    linea=$(grep -m1 "^$clave " "$salida" 2>/dev/null) && { echo "${linea#"$clave "}"; return 0; }
    kill -0 "$pid_programa" 2>/dev/null || break
    sleep 0.1
  done
  linea=$(grep -m1 "^$clave " "$salida" 2>/dev/null) && { echo "${linea#"$clave "}"; return 0; }
  return 1
}

# Checks that line $2 is exactly $3.
igual() {
  local valor
  if valor=$(esperar "$1" "$2" 40); then
    [[ $valor == "$3" ]] && bien "$2 = $valor" || falla "$2: se esperaba [$3], llegó [$valor]"
  else
    falla "$2: no llegó"
  fi
}

# The main window is the first one titled "Corvalo 2"; later ones are the page's questions.
ventana_principal() { xdotool search --onlyvisible --name '^Corvalo 2$' 2>/dev/null | grep -x "${id:-.*}" | head -1; }

arrancar() {
  local fase=$1
  sed -e "s|@FASE@|$fase|g" -e "s|@DATOS@|$datos|g" -e "s|@MUSICA@|$musica|g" -e "s|@OTRA@|$otra|g" \
      -e "s|@MARCA@|corrida uno|g" "$aqui/prueba_ventana.js" >"$tmp/guion$fase.js"
  CORVALO_PRUEBA_GUION=$tmp/guion$fase.js "$programa" >"$tmp/salida$fase" 2>"$tmp/error$fase" &
  pid_programa=$!
}

terminar() {  # waits up to $1 seconds for the program to end; its exit status in $codigo
  codigo=""
  for _ in $(seq 1 $(($1 * 10))); do
    if ! kill -0 "$pid_programa" 2>/dev/null; then
      wait "$pid_programa"; codigo=$?; pid_programa=""; return 0
    fi
    sleep 0.1
  done
  return 1
}

# ---- first run ----
arrancar 1
igual "$tmp/salida1" pagina "corvalo://app/index.html"
igual "$tmp/salida1" puente "linux / corvalo"
id=""
id=$(ventana_principal)
igual "$tmp/salida1" archivos_pagina "200 404"
igual "$tmp/salida1" desconocido '["err","Comando desconocido: comando_inexistente"]'
if v=$(esperar "$tmp/salida1" audio_estado 20); then
  case $v in
    '["ok",{'*) bien "audio_estado = $v" ;;
    '["err","Comando desconocido: audio_estado"]') echo "aviso: audio_estado no está en la tabla todavía" ;;
    *) falla "audio_estado: $v" ;;
  esac
else falla "audio_estado: no llegó"; fi
igual "$tmp/salida1" remove '["err","Operación no permitida: plugin:fs|remove"]'
igual "$tmp/salida1" passwd '["err","Ruta fuera del alcance permitido: /etc/passwd"]'
igual "$tmp/salida1" punto "[\"err\",\"Ruta fuera del alcance permitido: $datos/../../../../etc/passwd\"]"
igual "$tmp/salida1" webview "[\"err\",\"Ruta fuera del alcance permitido: $datos/webview\"]"
igual "$tmp/salida1" escribir '["ok",null]'
igual "$tmp/salida1" leer '["ok","hola ñandú"]'
igual "$tmp/salida1" lineas '[{"done":false,"line":"hola ñandú"},{"done":true,"line":null}]'
fifo_leer="No se pudo leer el archivo $datos/tuberia.m3u8: no es un archivo regular, es una tubería (FIFO)"
fifo_escribir="No se pudo escribir el archivo $datos/tuberia.m3u8: no es un archivo regular, es una tubería (FIFO)"
igual "$tmp/salida1" fifo "[[\"err\",\"$fifo_leer\"],[\"err\",\"$fifo_leer\"],[\"err\",\"$fifo_leer\"],[\"err\",\"$fifo_escribir\"]]"
igual "$tmp/salida1" permisos "[\"err\",\"Ruta fuera del alcance permitido: $datos/permisos-concedidos.json\"]"
igual "$tmp/salida1" abrir_file '["err","Dirección no permitida: file:///etc/passwd"]'
igual "$tmp/salida1" mover '["err","Operación no permitida: plugin:window|set_position"]'
igual "$tmp/salida1" anidado '["err","Los argumentos del comando obtener_duracion_audio están anidados a más de 32 niveles"]'
igual "$tmp/salida1" anidado_evento '["err","Los argumentos del comando plugin:event|emit están anidados a más de 32 niveles"]'
igual "$tmp/salida1" clave_falsa "sigue abierta"
igual "$tmp/salida1" duracion_wav "3.0"
igual "$tmp/salida1" duracion_mp3 "2.0"
igual "$tmp/salida1" almacen "null"
igual "$tmp/salida1" enlaces "abridor,pagina,abridor,pagina,pagina,pagina https://example.com/tango,mailto:dj@example.com"
igual "$tmp/salida1" sigue_en "corvalo://app/index.html"

# The window: title, maximised, minimum size, icon.
if [[ -n $id ]]; then
  estado=$(xprop -id "$id" _NET_WM_STATE)
  [[ $estado == *_NET_WM_STATE_MAXIMIZED_VERT*_NET_WM_STATE_MAXIMIZED_HORZ* ]] && bien "maximizada" || falla "no maximizada: $estado"
  # Read whole before matching: grep -q ending early would cut xprop off.
  pistas=$(xprop -id "$id" WM_NORMAL_HINTS)
  [[ $pistas == *"minimum size: 950 by 480"* ]] && bien "tamaño mínimo 950x480" || falla "sin tamaño mínimo"
  icono=$(xprop -id "$id" _NET_WM_ICON)
  [[ $icono == *"Icon ("* ]] && bien "ícono" || falla "sin ícono"
  clase=$(xprop -id "$id" WM_CLASS)
  [[ $clase == *'"corvalo2"'* ]] && bien "WM_CLASS corvalo2" || falla "WM_CLASS: $clase"
else
  falla "no hay una ventana visible titulada Corvalo 2"
fi

# confirm returns a promise at once; Return picks the default button (OK) of the native question.
igual "$tmp/salida1" confirm_promesa "true"
if esperar "$tmp/salida1" dialogo_mensaje 20 >/dev/null; then
  # The question is a second window with the product's name; it gets the focus, then Return.
  pregunta=$(esperar_ventana '^Corvalo 2$' 200 "$id")
  [[ -n $pregunta ]] || falla "no apareció la pregunta nativa"
  sleep 0.5
  import -window root "$artefactos/ventana_pregunta.png" 2>/dev/null
  xdotool windowactivate --sync "$pregunta" 2>/dev/null
  xdotool key --clearmodifiers Return
fi
igual "$tmp/salida1" confirm "true"

# The folder dialog opens on the folder given as default; its accept button picks that folder.
dialogo=$(esperar_ventana '^Carpeta de prueba$' 200)
if [[ -n $dialogo ]]; then
  sleep 1
  xdotool windowactivate --sync "$dialogo" 2>/dev/null
  xdotool key --clearmodifiers alt+s
else
  falla "no apareció el diálogo de carpeta"
fi
igual "$tmp/salida1" carpeta "[\"ok\",\"$musica\"]"
igual "$tmp/salida1" lista "sub/,tono uno.wav"
igual "$tmp/salida1" lista_sub "tono#dos.mp3"
[[ -f $datos/permisos-concedidos.json ]] && grep -q "$musica" "$datos/permisos-concedidos.json" \
  && bien "permiso guardado" || falla "el permiso de la carpeta no se guardó"

igual "$tmp/salida1" escuchando "cerrar-solicitado"
inicial=$(esperar "$tmp/salida1" zoom_inicial 5)
xdotool windowactivate --sync "$id" 2>/dev/null
xdotool mousemove --window "$id" 700 400
sleep 0.3
xdotool key --clearmodifiers ctrl+KP_Add ctrl+shift+equal
sleep 0.3
xdotool key --clearmodifiers ctrl+minus
sleep 0.3
xdotool keydown ctrl click 4 click 4 click 5 keyup ctrl
igual "$tmp/salida1" "zoom_tecla+" "$inicial"
igual "$tmp/salida1" "zoom_tecla-" "$inicial"
igual "$tmp/salida1" zoom_rueda "$inicial"
sleep 0.5
import -window root "$artefactos/ventana.png" 2>/dev/null && bien "captura en $artefactos/ventana.png"

# A file dragged from another program onto the window: taken by the window, nothing in the page.
"$fuente_arrastre" "$musica/tono uno.wav" >"$tmp/arrastre" 2>/dev/null &
pid_fuente=$!
fuente=$(esperar_ventana '^Fuente de arrastre$' 100)
if [[ -n $fuente ]]; then
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$fuente")"
  fx=$((X + WIDTH / 2)); fy=$((Y + HEIGHT / 2))
  # The drop point: far from the source window, inside the maximised main window.
  (( fx < 800 )) && dx=1200 || dx=300
  (( fy < 450 )) && dy=700 || dy=200
  xdotool mousemove "$fx" "$fy"; sleep 0.2
  xdotool mousedown 1; sleep 0.2
  for paso in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((fx + (dx - fx) * paso / 10)) $((fy + (dy - fy) * paso / 10)); sleep 0.1
  done
  sleep 0.5
  xdotool mouseup 1
  for _ in $(seq 1 50); do grep -q arrastre-terminado "$tmp/arrastre" && break; sleep 0.1; done
  sleep 0.5
  if grep -q arrastre-terminado "$tmp/arrastre"; then
    grep -q arrastre-rechazado "$tmp/arrastre" && falla "la ventana no tomó el archivo soltado" || bien "la ventana tomó el archivo soltado"
  else
    falla "el arrastre no terminó"
  fi
  grep -q "^arrastre_en_pagina " "$tmp/salida1" && falla "la página recibió el arrastre: $(grep -m1 '^arrastre_en_pagina ' "$tmp/salida1")" \
    || bien "la página no vio el arrastre"
  kill "$pid_fuente" 2>/dev/null
else
  falla "no apareció la fuente de arrastre"
fi
igual "$tmp/salida1" pagina "corvalo://app/index.html"

# Restored, the window is 1200x600 in the middle of the screen; it cannot be made smaller than 950x480.
geometria() { xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'; }
if [[ -n $id ]]; then
  wmctrl -i -r "$id" -b remove,maximized_vert,maximized_horz
  sleep 1
  read -r x y w h <<<"$(geometria)"
  [[ $w == 1200 && $h == 600 ]] && bien "restaurada 1200x600" || falla "restaurada mide ${w}x${h}"
  # Centred: the same margin on both sides, give or take the frame.
  (( x + w / 2 >= 790 && x + w / 2 <= 810 && y + h / 2 >= 430 && y + h / 2 <= 470 )) \
    && bien "centrada ($x,$y)" || falla "no centrada: $x,$y ${w}x${h}"
  wmctrl -i -r "$id" -e 0,-1,-1,400,300
  sleep 1
  read -r x y w h <<<"$(geometria)"
  (( w >= 950 && h >= 480 )) && bien "no baja de 950x480 (${w}x${h})" || falla "se achicó a ${w}x${h}"
fi

# The close button asks the page; the window stays until the page calls destroy (5 s later).
wmctrl -c "Corvalo 2"
if esperar "$tmp/salida1" cerrar-solicitado 10 >/dev/null; then
  bien "la página recibió cerrar-solicitado"
  sleep 0.5
  [[ -n $id && -n $(ventana_principal) ]] && bien "la ventana sigue abierta tras el pedido de cierre" || falla "la ventana se cerró sin destroy"
else
  falla "cerrar-solicitado no llegó"
fi
if terminar 20; then
  [[ $codigo == 0 ]] && bien "terminó con código 0 tras destroy" || falla "código de salida $codigo"
else
  falla "el programa no terminó tras destroy"
fi

# ---- second run: local storage and the folder grant are still there ----
arrancar 2
igual "$tmp/salida2" almacen "corrida uno"
igual "$tmp/salida2" cierre "guardado al cerrar"
igual "$tmp/salida2" lista_sub "tono#dos.mp3"
igual "$tmp/salida2" otra "[\"err\",\"Ruta fuera del alcance permitido: $otra\"]"
if terminar 20; then
  [[ $codigo == 0 ]] && bien "segunda corrida terminó" || falla "segunda corrida: código $codigo"
else
  falla "la segunda corrida no terminó"
fi

if (( fallos > 0 )); then
  echo "--- salida y errores del programa ---"
  for f in "$tmp"/salida* "$tmp"/error*; do echo "== $f"; grep -v -i "atspi\|dbus-daemon" "$f" | tail -40; done
  exit 1
fi
echo "todo bien"
