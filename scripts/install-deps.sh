#!/usr/bin/env bash
# Installs every Debian package the build, the program, the tests and the demo need.
# Idempotent: packages already present are left alone, and apt is not touched at all
# when nothing is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev
  libexpat1-dev libzip-dev python3-uno
  libxlsxwriter-dev unzip
  libtomlplusplus-dev
  libwxgtk3.2-dev
  unixodbc unixodbc-dev odbcinst
  libsqliteodbc sqlite3
  postgresql odbc-postgresql
  xvfb xauth x11-utils imagemagick
  libxml2-utils
  libreoffice-calc-nogui fonts-crosextra-carlito xsltproc poppler-utils
  clang libclang-rt-dev libxml2-dev
  dpkg-dev file lintian desktop-file-utils appstream man-db librsvg2-bin
)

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
