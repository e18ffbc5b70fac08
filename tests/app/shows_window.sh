#!/usr/bin/env bash
# The real program, started as a user starts it: it shows its 800 x 600 window titled Cartavo,
# centred on the screen, and keeps running.
#   shows_window.sh PROGRAM     (needs a display: run under xvfb-run)
set -euo pipefail
program=$1
if [ -z "${DISPLAY:-}" ]; then
  echo "This test starts the program and needs a display: DISPLAY is not set (run it under xvfb-run)." >&2
  exit 1
fi

"$program" &
pid=$!
trap 'kill "$pid" 2> /dev/null || true; wait "$pid" 2> /dev/null || true' EXIT

line=
for _ in $(seq 300); do
  line=$(xwininfo -root -tree | grep -m 1 '"Cartavo": (' || true)
  [ -n "$line" ] && break
  kill -0 "$pid" 2> /dev/null || { echo "FAIL: the program ended without showing a window" >&2; exit 1; }
  sleep 0.1
done
[ -n "$line" ] || { echo "FAIL: no window titled Cartavo within 30 seconds" >&2; exit 1; }
echo "window: $line"

screen_width=$(xwininfo -root | awk '/^ *Width:/ { print $2 }')
screen_height=$(xwininfo -root | awk '/^ *Height:/ { print $2 }')
expected="800x600+$(((screen_width - 800) / 2))+$(((screen_height - 600) / 2))"
# A window can be seen before it is moved to its place: its geometry is read again for up to
# ten seconds before it counts as wrong.
for _ in $(seq 100); do
  geometry=$(echo "$line" | grep -o '[0-9]*x[0-9]*+[0-9-]*+[0-9-]*' | head -n 1)
  [ "$geometry" = "$expected" ] && break
  sleep 0.1
  line=$(xwininfo -root -tree | grep -m 1 '"Cartavo": (' || true)
done
if [ "$geometry" != "$expected" ]; then
  echo "FAIL: window geometry $geometry, expected $expected on a ${screen_width}x${screen_height} screen" >&2
  exit 1
fi

sleep 1
kill -0 "$pid" 2> /dev/null || { echo "FAIL: the program ended on its own" >&2; exit 1; }
echo "PASS"
