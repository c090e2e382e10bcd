#!/bin/sh
# Encodes the audio test files from generated signals into DIR (default ./fixtures).
# Run again, it does nothing unless this script changed. Files (all from the same tone: left
# 0.5·sin(2π·440 t), right 0.4·sin(2π·660 t), 44 100 Hz, stereo, 3 s, unless said otherwise):
#   tono.wav tono.flac tono.mp3 tono.m4a tono.ogg   one of each format (mp3 with its Xing header)
#   tono_faststart.m4a    m4a with its index before the audio (readable without seeking)
#   tono.aac              raw ADTS AAC: no declared length, its duration comes from its packets
#   tono_sin_xing.mp3     CBR mp3 without Xing header
#   tono_con_tapa.mp3     tono.mp3 with a cover picture (a video track) and the title "Con tapa"
#   tono_cortado.mp3      tono.mp3 cut off in the middle of a frame (its Xing header still counts)
#   tono_cortado.aac      tono.aac cut off in the middle of a frame (measured by its packets)
#   diez_sin_xing.mp3     10 s, CBR 128 kbit/s mp3 without Xing header: no declared length
#   diez_sin_xing_cortado.mp3   diez_sin_xing.mp3 cut off at 100 000 bytes, inside its 240th frame
#   cero_cuadros.wav      a WAV whose data chunk declares 0 bytes (after a LIST chunk)
#   mono_48k.flac         mono, 48 000 Hz, 2 s
#   seis_canales.wav      5.1 (6 channels), 48 000 Hz, 2 s
#   diez_segundos.wav     mono, 44 100 Hz, exactly 441 000 frames
#   tono_con_id3.mp3      tono.mp3 with an ID3v2.3 tag (title "Tono de prueba", artist "Corvalo")
#   corrupto.flac         tono.flac with noise over everything after its first 8 KiB
#   tono_danado.mp3       tono.mp3 with 3000 bytes of noise in the middle (about 1.2 s in)
#   basura.mp3            4 KiB of noise: no container reader recognises it
#   texto.mp3             a text file named .mp3
#   vacio.mp3             0 bytes
#   solo_video.mkv        a Matroska file whose only track is video
#   sin_pistas.txt        an FFmpeg metadata file: a container with no track at all
#   largo_5min.mp3 largo_5min.flac   5 minutes of the tone, for benchmarks
set -eu
DIR=${1:-fixtures}
SCRIPT=$0
mkdir -p "$DIR"
SELLO="$DIR/.generado"
FIRMA=$(cksum < "$SCRIPT")
if [ -f "$SELLO" ] && [ "$(cat "$SELLO")" = "$FIRMA" ]; then exit 0; fi
rm -f "$SELLO"

FF="ffmpeg -nostdin -hide_banner -loglevel error -y"
TONO="aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=44100:c=stereo"

$FF -f lavfi -i "$TONO:d=3" -c:a pcm_s16le "$DIR/tono.wav"
$FF -i "$DIR/tono.wav" -c:a flac "$DIR/tono.flac"
$FF -i "$DIR/tono.wav" -c:a libmp3lame -b:a 192k "$DIR/tono.mp3"
$FF -i "$DIR/tono.wav" -c:a aac -b:a 160k "$DIR/tono.m4a"
$FF -i "$DIR/tono.wav" -c:a aac -b:a 160k -movflags +faststart "$DIR/tono_faststart.m4a"
$FF -i "$DIR/tono.wav" -c:a libvorbis -q:a 5 "$DIR/tono.ogg"
$FF -i "$DIR/tono.wav" -c:a aac -b:a 160k -f adts "$DIR/tono.aac"
$FF -i "$DIR/tono.wav" -c:a libmp3lame -b:a 128k -write_xing 0 "$DIR/tono_sin_xing.mp3"
$FF -i "$DIR/tono.wav" -c:a libmp3lame -b:a 192k -id3v2_version 3 \
  -metadata title="Tono de prueba" -metadata artist="Corvalo" "$DIR/tono_con_id3.mp3"
$FF -f lavfi -i "color=c=blue:s=64x64:d=1" -frames:v 1 "$DIR/tapa.png"
$FF -i "$DIR/tono.mp3" -i "$DIR/tapa.png" -map 0 -map 1 -c copy -id3v2_version 3 \
  -metadata title="Con tapa" -metadata:s:v comment="Cover (front)" "$DIR/tono_con_tapa.mp3"
rm -f "$DIR/tapa.png"
head -c 40000 "$DIR/tono.mp3" > "$DIR/tono_cortado.mp3"
head -c 30001 "$DIR/tono.aac" > "$DIR/tono_cortado.aac"
$FF -f lavfi -i "$TONO:d=10" -c:a libmp3lame -b:a 128k -write_xing 0 "$DIR/diez_sin_xing.mp3"
head -c 100000 "$DIR/diez_sin_xing.mp3" > "$DIR/diez_sin_xing_cortado.mp3"
$FF -f lavfi -i "anullsrc=r=44100:cl=stereo" -t 0 -c:a pcm_s16le "$DIR/cero_cuadros.wav"

$FF -f lavfi -i "sine=frequency=440:sample_rate=48000:d=2" -c:a flac "$DIR/mono_48k.flac"
$FF -f lavfi -i "aevalsrc=0.1*sin(2*PI*(200+100*ch)*t):s=48000:c=5.1:d=2" -c:a pcm_s16le "$DIR/seis_canales.wav"
$FF -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 10 -c:a pcm_s16le -ac 1 "$DIR/diez_segundos.wav"

# Noise from a seeded generator, so that every run writes the same bytes.
$FF -f lavfi -i "anoisesrc=seed=7:d=1:sample_rate=44100" -f s16le -ac 1 "$DIR/ruido.raw"
cp "$DIR/tono.flac" "$DIR/corrupto.flac"
TAM=$(wc -c < "$DIR/tono.flac")
head -c $((TAM - 8192)) "$DIR/ruido.raw" | dd of="$DIR/corrupto.flac" bs=8192 seek=1 conv=notrunc status=none
head -c 4096 "$DIR/ruido.raw" > "$DIR/basura.mp3"
cp "$DIR/tono.mp3" "$DIR/tono_danado.mp3"
head -c 3000 "$DIR/ruido.raw" | dd of="$DIR/tono_danado.mp3" bs=1 seek=30000 conv=notrunc status=none
rm -f "$DIR/ruido.raw"
printf 'Esto es un archivo de texto, no audio.\n' > "$DIR/texto.mp3"
: > "$DIR/vacio.mp3"
$FF -f lavfi -i "color=c=red:s=32x32:d=1:r=5" -c:v ffv1 "$DIR/solo_video.mkv"
printf ';FFMETADATA1\ntitle=sin pistas\n' > "$DIR/sin_pistas.txt"

$FF -f lavfi -i "$TONO:d=300" -c:a libmp3lame -b:a 192k "$DIR/largo_5min.mp3"
$FF -f lavfi -i "$TONO:d=300" -c:a flac "$DIR/largo_5min.flac"

echo "$FIRMA" > "$SELLO"
