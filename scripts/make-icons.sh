#!/usr/bin/env bash
# Makes the program's square icon from an image (the logo, or an icon of the
# project's own) with ImageMagick: the image is centred on a transparent
# square as wide as its longer side, then scaled to each size.
#   make-icons.sh IMAGE OUTDIR [SIZE...]   writes OUTDIR/SIZE.png (default sizes:
#                                          16 22 24 32 48 64 128 256)
set -euo pipefail
(($# >= 2)) || { echo "usage: make-icons.sh IMAGE OUTDIR [SIZE...]" >&2; exit 2; }
src=$1 out=$2
shift 2
sizes=("$@")
((${#sizes[@]})) || sizes=(16 22 24 32 48 64 128 256)
read -r w h < <(identify -format '%w %h\n' "$src[0]")
side=$((w > h ? w : h))
mkdir -p "$out"
for s in "${sizes[@]}"; do
  convert "$src[0]" -background none -gravity center -extent "${side}x${side}" \
    -filter Lanczos -resize "${s}x${s}" -strip -depth 8 "PNG32:$out/$s.png.part"
  mv "$out/$s.png.part" "$out/$s.png"
done
