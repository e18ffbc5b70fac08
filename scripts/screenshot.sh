#!/usr/bin/env bash
# Makes docs/main-window.png: the main window as Cartavo shows it at start, taken from a virtual
# display (Xvfb, no window manager, so the picture has no title bar).
#   scripts/screenshot.sh [PROGRAM]   PROGRAM defaults to build/app/cartavo, built when missing
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=$root/docs/main-window.png

if [ "${1:-}" != "--on-display" ]; then
  program=${1:-$root/build/app/cartavo}
  if [ ! -x "$program" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARTAVO_TESTS=OFF > /dev/null
    cmake --build "$root/build" -j "$(nproc)" --target cartavo
    program=$root/build/app/cartavo
  fi
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --on-display "$program"
fi

program=$2
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
"$program" &
pid=$!
trap 'kill "$pid" 2> /dev/null || true; wait "$pid" 2> /dev/null || true' EXIT

# The frame is the top-level window titled Cartavo that is 800 x 600.
window=
for _ in $(seq 100); do
  window=$(xwininfo -root -tree | awk '/"Cartavo"/ && / 800x600\+/ { print $1; exit }')
  [ -n "$window" ] && break
  kill -0 "$pid" 2> /dev/null || { echo "Cartavo ended before showing its window" >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "no Cartavo window appeared" >&2; exit 1; }
sleep 1  # let it paint
mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "$output"
