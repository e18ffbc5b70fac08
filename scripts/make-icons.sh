#!/usr/bin/env bash
# Renders the program's icon, packaging/icons/cartavo.svg, to the PNG sizes that are installed
# beside it (packaging/icons/SIZExSIZE/cartavo.png). The PNGs are committed; run this after
# changing the SVG. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
icons=$(cd "$(dirname "$0")/../packaging/icons" && pwd)

command -v rsvg-convert > /dev/null ||
  { echo "rsvg-convert not found: apt-get install librsvg2-bin" >&2; exit 1; }
for size in 48 128; do
  mkdir -p "$icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$icons/cartavo.svg" -o "$icons/${size}x${size}/cartavo.png"
  echo "$icons/${size}x${size}/cartavo.png"
done
