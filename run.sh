#!/usr/bin/env bash
# Installs what is missing, builds Cartavo and cartavo-export (and says where the latter is),
# registers the demo data source CartavoDemo and starts Cartavo.
# Exported workbooks are written to the folder this script is started from. The demo database is
# kept between runs; --reset-demo makes it anew from scripts/demo.sql first.
#   ./run.sh [--reset-demo]
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)

demo=()
case "${1:-}" in
  --reset-demo) demo=(--reset) ;;
  "") ;;
  *) echo "usage: $0 [--reset-demo]" >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh" build run
# Configured once; later builds reconfigure by themselves when a CMakeLists.txt changes.
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARTAVO_TESTS=OFF > /dev/null
fi
cmake --build "$root/build" -j "$(nproc)" --target cartavo cartavo-export
echo "cartavo-export: $root/build/cli/cartavo-export"
"$root/scripts/register-demo.sh" "${demo[@]}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Cartavo is a desktop program and needs a graphical display: DISPLAY is not set." >&2
  exit 1
fi
exec "$root/build/app/cartavo"
