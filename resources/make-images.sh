#!/usr/bin/env bash
# Regenerates the default background and the logo with
# ImageMagick (fixed seed: the same files every time).
set -euo pipefail
cd "$(dirname "$0")"
convert -seed 11 -size 240x150 plasma:'#1c3f7a'-'#4a1a5c' -blur 0x4 -resize 1200x750\! \
  \( -size 1200x750 radial-gradient:'#ffffff'-'#303040' \) -compose multiply -composite \
  \( -size 750x1200 gradient:'#00000000'-'#0a0a14' -rotate 90 \) -compose over -composite \
  -modulate 70,120 -attenuate 0.2 +noise Gaussian -quality 80 -sampling-factor 4:2:0 -strip background.jpg
convert -size 129x112 xc:none -fill '#2b6cb0' -stroke '#9fd0ff' -strokewidth 4 \
  -draw "polygon 64,4 122,30 122,82 64,108 7,82 7,30" -fill '#0d1b2e' -stroke none \
  -draw "polygon 64,18 108,38 108,74 64,94 21,74 21,38" -fill '#e8f2ff' \
  -draw "rectangle 38,34 90,46" -draw "rectangle 58,34 70,84" -strip -depth 8 PNG32:logo.png
