#!/usr/bin/env bash
# Installs what is missing, builds, registers the demo data source CartavoDemo and starts Cartavo.
# Exported workbooks are written to the folder this script is started from.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARTAVO_TESTS=OFF > /dev/null
cmake --build "$root/build" -j "$(nproc)" --target cartavo
"$root/scripts/register-demo.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Cartavo is a desktop program and needs a graphical display: DISPLAY is not set." >&2
  exit 1
fi
exec "$root/build/app/cartavo"
