#!/usr/bin/env bash
# An unknown name (a trailing blank) and a line that is not JSON: two error lines, exit 0.
set -euo pipefail
salida=$(printf '{"cmd":"audio_seek ","args":{}}\nnot json\n[1,2]\n{"cmd":7}\n' | "$1")
echo "$salida"
[ "$(echo "$salida" | wc -l)" -eq 4 ]
[ "$(echo "$salida" | grep -c '^{"err":')" -eq 4 ]
echo "$salida" | head -1 | grep -q 'audio_seek '
