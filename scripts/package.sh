#!/usr/bin/env bash
# Makes the Debian package cartavo_<version>_<architecture>.deb from a Release build of its own
# (build-package/, without tests and benchmarks) and leaves it in the top folder of the source
# tree, beside README.md. Install it with `sudo apt install ./cartavo_<version>_amd64.deb`.
#   scripts/package.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-package

"$root/scripts/install-deps.sh" build
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The compiler and linker options Debian builds its own packages with, all hardening included
# (fortified functions, stack protector, read-only relocations bound at start).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCARTAVO_TESTS=OFF -DCARTAVO_BENCH=OFF \
  -DCARTAVO_SANITIZE=OFF "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" > /dev/null
cmake --build "$build" -j "$(nproc)"

rm -rf "$build/pacchetto"
(cd "$build" && cpack -G DEB -B "$build/pacchetto" > /dev/null)
debs=("$build"/pacchetto/cartavo_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] ||
  { echo "cpack made no single package in $build/pacchetto" >&2; exit 1; }
deb=$root/$(basename "${debs[0]}")
mv "${debs[0]}" "$deb"
echo "$deb"
