#!/bin/sh
# Renders the application icon into a hicolor icon theme tree:
#   render-icons.sh SVG OUTDIR  ->  OUTDIR/hicolor/NxN/apps/complaint-import.png (and scalable/apps/*.svg)
# Needs rsvg-convert (Debian package librsvg2-bin).
set -eu

if [ "$#" -ne 2 ]; then
  echo "usage: $0 SVG OUTDIR" >&2
  exit 2
fi
svg=$1
out=$2

if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "$0: rsvg-convert not found (install librsvg2-bin)" >&2
  exit 1
fi
if [ ! -f "$svg" ]; then
  echo "$0: no such file: $svg" >&2
  exit 1
fi

for size in 16 32 48 64 128 256; do
  dir="$out/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio --format png \
    --output "$dir/complaint-import.png" "$svg"
done

mkdir -p "$out/hicolor/scalable/apps"
cp "$svg" "$out/hicolor/scalable/apps/complaint-import.svg"
