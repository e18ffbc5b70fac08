#!/usr/bin/env bash
# Installs the Debian packages of the lists named, all three when none is:
#   build  what building the programs and their Debian package needs
#   run    what the programs and the demo data source need to run
#   test   what the tests, the benchmarks, fuzzing and the screenshots need besides: a
#          PostgreSQL server, LibreOffice, clang, a virtual display and the package checkers
# Idempotent: packages already present are left alone, and apt is not touched at all when
# nothing is missing. --print writes the packages of the lists, one a line, and installs nothing.
#   scripts/install-deps.sh [--print] [build] [run] [test]
set -euo pipefail

build_packages=(
  cmake g++ make pkg-config
  libwxgtk3.2-dev unixodbc-dev
  libexpat1-dev libzip-dev libminizip-dev zlib1g-dev libtomlplusplus-dev
  dpkg-dev file
)
run_packages=(
  unixodbc odbcinst
  libsqliteodbc sqlite3
)
test_packages=(
  libgtest-dev
  postgresql odbc-postgresql
  mariadb-server odbc-mariadb
  xvfb xauth x11-utils imagemagick
  libxml2-utils unzip python3-uno python3-xlsxwriter
  libreoffice-calc-nogui fonts-crosextra-carlito xsltproc poppler-utils
  clang libclang-rt-dev libxml2-dev libdeflate-dev
  lintian desktop-file-utils appstream man-db librsvg2-bin
)

print=false
lists=()
for argument in "$@"; do
  case $argument in
    --print) print=true ;;
    build | run | test) lists+=("$argument") ;;
    *) echo "usage: $0 [--print] [build] [run] [test]" >&2; exit 2 ;;
  esac
done
[ ${#lists[@]} -gt 0 ] || lists=(build run test)

packages=()
for list in "${lists[@]}"; do
  case $list in
    build) packages+=("${build_packages[@]}") ;;
    run) packages+=("${run_packages[@]}") ;;
    test) packages+=("${test_packages[@]}") ;;
  esac
done

if $print; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run this script as root (or install them with apt-get) and try again." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
