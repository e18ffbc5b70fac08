#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, starts
# the services the tests need (ODBC data sources over SQLite, a PostgreSQL server and a MariaDB
# server on loopback), runs every test through CTest under a virtual display, and stops the
# services.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

./scripts/install-deps.sh

build=${CARTAVO_TEST_BUILD:-$root/build-test}
cmake -S . -B "$build" -DCARTAVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)"

services=$(mktemp -d /tmp/cartavo-test.XXXXXX)
cleanup() {
  ./scripts/test-services.sh stop "$services" || true
  rm -rf "$services"
}
trap cleanup EXIT
./scripts/test-services.sh start "$services"
# shellcheck disable=SC1091
source "$services/env.sh"

# Leaks are checked in our code; the toolkit, GTK and the ODBC drivers keep caches of their own
# until the process ends, and those are listed in tests/lsan.supp.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# No accessibility bus or settings daemon under the virtual display.
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

xvfb-run -a -s "-screen 0 1600x1200x24" \
  ctest --test-dir "$build" --output-on-failure --timeout 600 --parallel "$(nproc)" "$@"
