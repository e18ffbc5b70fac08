#!/usr/bin/env bash
# The real program, started as a user starts it: it shows its 800 x 600 window titled Cartavo,
# centred on the screen, with the program's icon, and keeps running.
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

# Every wait below looks at the state every tenth of a second up to a deadline; the deadlines
# only bound a failing run, a busy machine can take seconds to start the program.
line=
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
  line=$(xwininfo -root -tree | grep -m 1 '"Cartavo": (' || true)
  [ -n "$line" ] && break
  kill -0 "$pid" 2> /dev/null || { echo "FAIL: the program ended without showing a window" >&2; exit 1; }
  sleep 0.1
done
[ -n "$line" ] || { echo "FAIL: no window titled Cartavo within 120 seconds" >&2; exit 1; }
echo "window: $line"

screen_width=$(xwininfo -root | awk '/^ *Width:/ { print $2 }')
screen_height=$(xwininfo -root | awk '/^ *Height:/ { print $2 }')
expected="800x600+$(((screen_width - 800) / 2))+$(((screen_height - 600) / 2))"
# A window can be seen before it is moved to its place: its geometry is read again for up to
# half a minute before it counts as wrong.
deadline=$((SECONDS + 30))
while :; do
  geometry=$(echo "$line" | grep -o '[0-9]*x[0-9]*+[0-9-]*+[0-9-]*' | head -n 1)
  [ "$geometry" = "$expected" ] && break
  [ "$SECONDS" -lt "$deadline" ] || break
  sleep 0.1
  line=$(xwininfo -root -tree | grep -m 1 '"Cartavo": (' || true)
done
if [ "$geometry" != "$expected" ]; then
  echo "FAIL: window geometry $geometry, expected $expected on a ${screen_width}x${screen_height} screen" >&2
  exit 1
fi

# It carries the program's icon for task bars and window managers: 48 and 128 pixels square
# (_NET_WM_ICON holds width, height and the pixels of each size).
window=$(echo "$line" | awk '{ print $1 }')
icon=$(xprop -id "$window" -notype 32c _NET_WM_ICON 2> /dev/null | head -c 400 || true)
case $icon in
  *"= 48, 48,"* | *"= 128, 128,"*) echo "icon: $(echo "$icon" | cut -c 1-40)" ;;
  *) echo "FAIL: the window has no icon of 48 or 128 pixels (_NET_WM_ICON: ${icon:-none})" >&2; exit 1 ;;
esac

# It keeps running. First it gets to its event loop and waits there for events (its main
# thread blocked in poll, as the kernel tells in /proc/PID/syscall): all it does at start-up is
# done, however slow the machine. A program that ends at start-up is seen gone meanwhile.
waiting=
call=
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$pid" 2> /dev/null || { echo "FAIL: the program ended on its own" >&2; exit 1; }
  read -r call _ < "/proc/$pid/syscall" 2> /dev/null || call=
  case $call in 7 | 271) waiting=yes; break ;; esac  # poll, ppoll
  sleep 0.1
done
[ -n "$waiting" ] || { echo "FAIL: the program never waited for events (/proc/$pid/syscall: $call)" >&2; exit 1; }
# Then it is watched for a second with nothing to do: this delay is the behaviour under test
# (it does not end by itself after a while), not a wait for a state, and a slow machine only
# makes it longer.
sleep 1
kill -0 "$pid" 2> /dev/null || { echo "FAIL: the program ended on its own" >&2; exit 1; }
echo "PASS"
