#!/usr/bin/env bash
# Renders the program's icon (data/icons/greeting-show.svg) into the hicolor
# PNG sizes under data/icons/hicolor/. The PNGs are committed, so building
# the program needs no SVG renderer; run this after changing the SVG.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
svg="$root/data/icons/greeting-show.svg"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }
for size in 16 24 32 48 64 128 256; do
  out="$root/data/icons/hicolor/${size}x${size}/greeting-show.png"
  mkdir -p "$(dirname "$out")"
  rsvg-convert --width "$size" --height "$size" --format png "$svg" --output "$out"
  echo "$out"
done
