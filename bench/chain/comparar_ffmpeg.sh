#!/usr/bin/env bash
# The MASTER chain beside an FFmpeg filter graph of comparable stages, in one run, on one core:
# the same 600 s of stereo pink noise (44.1 kHz WAV, 16-bit as a CD's tracks by default, encoded
# here with FFmpeg) is
# read plainly by FFmpeg and by the program's decoder, played through the chain with everything
# on (build/bench/cadena_archivo), and through 30 `equalizer` filters at the equaliser's centres,
# Q and gains, `highpass`, `acompressor` and `alimiter` (ffmpeg -threads 1 -filter_threads 1).
# Each is timed by the CPU time of its whole process (start-up included), pinned to one CPU,
# several times in turn; prints the real-time factors (seconds of audio per second of CPU, best
# and median), the same less each one's plain read, and the chain's factor over the graph's.
#
#   bench/chain/comparar_ffmpeg.sh [BUILD_DIR]      (default: build)
# Environment: CORVALO_CPU (the CPU to pin to; default the last one), CORVALO_REPETICIONES (3),
# CORVALO_SEGUNDOS (600), CORVALO_MUESTRA (the WAV's sample format: s16, the default, or f32,
# whose twice as many bytes cost the reading about 4 % of the chain's time).
set -euo pipefail

build=${1:-build}
programa="$build/bench/cadena_archivo"
[[ -x $programa ]] || { echo "falta $programa (cmake --build $build)" >&2; exit 2; }
cpu=${CORVALO_CPU:-$(( $(nproc) - 1 ))}
repeticiones=${CORVALO_REPETICIONES:-3}
segundos=${CORVALO_SEGUNDOS:-600}
muestra=${CORVALO_MUESTRA:-s16}
case $muestra in s16 | f32) ;; *) echo "CORVALO_MUESTRA: s16 o f32" >&2; exit 2 ;; esac

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ruido="$dir/ruido_rosa.wav"
ffmpeg -hide_banner -loglevel error -filter_complex \
  "anoisesrc=c=pink:r=44100:a=0.25:d=$segundos:s=1[i];anoisesrc=c=pink:r=44100:a=0.25:d=$segundos:s=2[d];[i][d]amerge=inputs=2" \
  -c:a "pcm_${muestra}le" "$ruido"

# The graph: the chain's 30 bands (nominal centres, Q 4.318, the benchmark's gains), its
# high-pass, compressor (-20 dB, 3:1, 10/150 ms, +2 dB) and limiter (-1 dB, 80 ms).
centros=(25 31.5 40 50 63 80 100 125 160 200 250 315 400 500 630 800 1000 1250 1600 2000 2500
         3150 4000 5000 6300 8000 10000 12500 16000 20000)
mapfile -t ganancias < <("$programa" --ganancias)
grafo=""
for k in "${!centros[@]}"; do
  grafo+="equalizer=f=${centros[$k]}:t=q:w=4.318:g=${ganancias[$k]},"
done
grafo+="highpass=f=30,acompressor=threshold=0.1:ratio=3:attack=10:release=150:makeup=1.2589,"
grafo+="alimiter=limit=0.8913:release=80"

# Seconds of CPU (user and system) of one command, pinned: on a shared machine the time the
# process was kept waiting for its CPU does not count.
medir() {
  local TIMEFORMAT='%3U %3S'
  { time taskset -c "$cpu" "$@" > /dev/null 2>&1; } 2>&1 | awk '{printf "%.4f", $1 + $2}'
}

declare -A tiempos
nombres=(lectura_ffmpeg lectura_decodificador cadena grafo)
for ((r = 0; r < repeticiones; ++r)); do
  tiempos[lectura_ffmpeg]+="$(medir ffmpeg -hide_banner -nostats -threads 1 -filter_threads 1 \
    -i "$ruido" -threads 1 -f null -) "
  tiempos[lectura_decodificador]+="$(medir "$programa" --solo-lectura "$ruido") "
  tiempos[cadena]+="$(medir "$programa" "$ruido") "
  tiempos[grafo]+="$(medir ffmpeg -hide_banner -nostats -threads 1 -filter_threads 1 \
    -i "$ruido" -threads 1 -af "$grafo" -f null -) "
done

# Best and median factor of a list of times.
factores() {
  tr ' ' '\n' <<< "$1" | grep -v '^$' | sort -n |
    awk -v s="$segundos" '{t[NR] = $1} END {printf "%.1f %.1f", s / t[1], s / t[int((NR + 1) / 2)]}'
}

printf '%s s de ruido rosa estéreo a 44100 Hz (WAV %s), CPU %s, %s veces cada uno (tiempo de CPU)\n' \
  "$segundos" "$muestra" "$cpu" "$repeticiones"
printf '%-34s %10s %10s\n' "(veces el tiempo real)" mejor mediana
declare -A mejor mediana
etiquetas=("lectura del archivo (FFmpeg)" "lectura del archivo (decodificador)" \
           "cadena MASTER, todo encendido" "grafo FFmpeg (33 filtros)")
for i in "${!nombres[@]}"; do
  read -r b m <<< "$(factores "${tiempos[${nombres[$i]}]}")"
  mejor[${nombres[$i]}]=$b
  mediana[${nombres[$i]}]=$m
  printf '%-34s %10s %10s\n' "${etiquetas[$i]}" "$b" "$m"
done
# Without the reading: each one's time less the plain read by the same reader.
neto() {
  local t=$1 lectura=$2
  paste -d' ' <(tr ' ' '\n' <<< "$t" | grep -v '^$' | sort -n) \
              <(tr ' ' '\n' <<< "$lectura" | grep -v '^$' | sort -n) |
    awk -v s="$segundos" '{d[NR] = $1 - $2} END {printf "%.1f %.1f", s / d[1], s / d[int((NR + 1) / 2)]}'
}
read -r nc_b nc_m <<< "$(neto "${tiempos[cadena]}" "${tiempos[lectura_decodificador]}")"
read -r ng_b ng_m <<< "$(neto "${tiempos[grafo]}" "${tiempos[lectura_ffmpeg]}")"
printf '%-34s %10s %10s\n' "cadena, sin la lectura" "$nc_b" "$nc_m"
printf '%-34s %10s %10s\n' "grafo, sin la lectura" "$ng_b" "$ng_m"
printf '%-34s %10s %10s\n' "cadena / grafo" \
  "$(awk -v a="${mejor[cadena]}" -v b="${mejor[grafo]}" 'BEGIN {printf "%.2f", a / b}')" \
  "$(awk -v a="${mediana[cadena]}" -v b="${mediana[grafo]}" 'BEGIN {printf "%.2f", a / b}')"
