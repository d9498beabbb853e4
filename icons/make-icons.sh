#!/usr/bin/env bash
# Draws the application icon (a mint-green lower-case "c" on a dark grey rounded square, every
# pixel opaque) and writes the sizes the program and its packaging use. Needs ImageMagick.
# The committed images are the result; run this again only to change the drawing.
set -euo pipefail
cd "$(dirname "$0")"

master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

# Drawn at 512 pixels and scaled down, so the small sizes are smoothed: a ring with a wedge cut
# out on its right makes the letter. The corners outside the
# rounded square take the page's background colour, so no pixel is transparent.
convert -size 512x512 xc:'#07080a' \
  -fill '#23272e' -draw 'roundrectangle 0,0 511,511 112,112' \
  -fill none -stroke '#3ddbb0' -strokewidth 68 -draw 'circle 256,272 380,272' \
  -stroke none -fill '#23272e' -draw 'polygon 256,272 470,95 470,449' \
  -alpha off "$master"

convert "$master" -filter Lanczos -resize 32x32 -alpha on -define png:color-type=6 -depth 8 PNG32:32x32.png
convert "$master" -filter Lanczos -resize 128x128 -alpha on -define png:color-type=6 -depth 8 PNG32:128x128.png
convert "$master" -filter Lanczos -resize 256x256 -alpha on -define png:color-type=6 -depth 8 PNG32:128x128@2x.png
convert "$master" -alpha on -define icon:auto-resize=256,128,64,48,32,16 icon.ico
