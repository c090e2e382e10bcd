#!/usr/bin/env bash
# Draws the program's icon (a record on a wine-red tile with a gold label) at every size it ships.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
convert -size 256x256 xc:none \
  -fill '#7a1f2b' -draw 'roundrectangle 8,8 247,247 44,44' \
  -fill '#141214' -draw 'circle 128,128 128,30' \
  -fill none -stroke '#2e2a30' -strokewidth 3 \
    -draw 'circle 128,128 128,44' -draw 'circle 128,128 128,60' -draw 'circle 128,128 128,76' \
  -stroke none -fill '#d9a441' -draw 'circle 128,128 128,96' \
  -fill '#7a1f2b' -draw 'circle 128,128 128,122' \
  -fill '#f3e6c8' -draw 'polygon 186,60 214,74 200,92 178,80' \
  -strip corvalo-256.png
for s in 16 24 32 48 64 128; do
  convert corvalo-256.png -resize ${s}x${s} -strip corvalo-${s}.png
done
