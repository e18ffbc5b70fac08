#!/usr/bin/env bash
# Cartavo as it is installed, checked from the build the tests run on:
#   install_test.sh tree BUILD VERSION BUILT_EXPORT DSN
#     `cmake --install` into a temporary DESTDIR: exactly the expected files, the desktop entry
#     and metainfo pass their validators, both manuals render without warnings, and the
#     installed cartavo-export writes the same workbooks as BUILT_EXPORT, the build tree's
#     program, from the data source DSN.
#   install_test.sh package BUILD VERSION
#     the Debian package made by CPack from BUILD: its files, control fields and lintian.
# The test build is a sanitizer build, so its programs load libasan and libubsan too: that
# changes none of what is checked here, and building a Release build of its own would make the
# test minutes longer (scripts/package.sh makes the real package from a Release build).
set -euo pipefail

mode=${1:-}
build=${2:-}
version=${3:-}
work=$(mktemp -d /tmp/cartavo-install.XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Every file installed, with its mode, under the installation prefix /usr.
expected_files() {
  cat <<'EOF'
755 usr/bin/cartavo
755 usr/bin/cartavo-export
644 usr/share/applications/cartavo.desktop
644 usr/share/cartavo/demo.sql
644 usr/share/cartavo/odbc-config.sh
755 usr/share/cartavo/register-demo.sh
644 usr/share/doc/cartavo/README.md
644 usr/share/doc/cartavo/changelog.gz
644 usr/share/doc/cartavo/copyright
644 usr/share/icons/hicolor/128x128/apps/cartavo.png
644 usr/share/icons/hicolor/48x48/apps/cartavo.png
644 usr/share/icons/hicolor/scalable/apps/cartavo.svg
644 usr/share/man/man1/cartavo-export.1.gz
644 usr/share/man/man1/cartavo.1.gz
644 usr/share/metainfo/org.cartavo.cartavo.metainfo.xml
EOF
}

# The workbook with its creation time masked: <Created> in the xml format; a .xlsx unpacked, each
# member's name followed by its content, with dcterms:created and dcterms:modified masked.
masked_workbook() {
  local file=$1
  case "$file" in
    *.xml) sed 's#<Created>[^<]*</Created>#<Created>*</Created>#' "$file" ;;
    *.xlsx)
      local unpacked member
      unpacked=$(mktemp -d "$work/unpacked.XXXXXX")
      unzip -q "$file" -d "$unpacked" || return 1
      (cd "$unpacked" && find . -type f | sort) > "$unpacked.list"
      [ -s "$unpacked.list" ] || return 1
      while IFS= read -r member; do
        echo "== $member"
        sed -E 's#(<dcterms:(created|modified)[^>]*>)[^<]*#\1*#g' "$unpacked/$member" || return 1
        echo
      done < "$unpacked.list"
      ;;
    *) return 1 ;;
  esac
}

check_tree() {
  local built_export=$1 dsn=$2
  local root=$work/root
  mkdir -p "$root"
  DESTDIR=$root cmake --install "$build" --prefix /usr > "$work/install.log" ||
    { cat "$work/install.log" >&2; fail "cmake --install"; return; }

  local actual
  actual=$(cd "$root" && find . \( -type f -o -type l \) -printf '%m %P\n' | sort -k2)
  if ! diff -u <(expected_files | sort -k2) <(echo "$actual") > "$work/diff"; then
    cat "$work/diff" >&2
    fail "the installed files differ from the table (- expected, + installed)"
  fi

  local bin
  for bin in cartavo cartavo-export; do
    # A run path left from the build tree would make the installed program load the build's
    # libraries, or none once the build is gone.
    if readelf -d "$root/usr/bin/$bin" | grep -E 'R(UN)?PATH'; then
      fail "$bin keeps a run path"
    fi
  done

  local out
  if ! out=$(desktop-file-validate "$root/usr/share/applications/cartavo.desktop" 2>&1) ||
     [ -n "$out" ]; then
    echo "$out" >&2
    fail "desktop-file-validate"
  fi
  local key
  for key in 'Exec=cartavo' 'Icon=cartavo' 'Categories=.*Office;' 'Categories=.*Database;'; do
    grep -qx "$key.*" "$root/usr/share/applications/cartavo.desktop" ||
      fail "the desktop entry has no line $key"
  done
  local metainfo=$root/usr/share/metainfo/org.cartavo.cartavo.metainfo.xml
  if ! appstreamcli validate --no-net "$metainfo" > "$work/appstream.log" 2>&1; then
    cat "$work/appstream.log" >&2
    fail "appstreamcli validate"
  fi
  grep -q "<release version=\"$version\"" "$metainfo" ||
    fail "the metainfo's release is not $version"
  grep -q '<launchable type="desktop-id">cartavo.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch cartavo.desktop"

  local size png
  for size in 48 128; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/cartavo.png
    [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] ||
      fail "$png is not ${size}x${size}"
  done
  xmllint --noout "$root/usr/share/icons/hicolor/scalable/apps/cartavo.svg" ||
    fail "the SVG icon is not well-formed"

  local page name warnings
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    name=$(basename "$page" .1.gz)
    if ! warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > "$work/$name.txt") ||
       [ -n "$warnings" ]; then
      echo "$warnings" >&2
      fail "man reports on $name.1"
    fi
    grep -q "^${name^^}(1)" "$work/$name.txt" || fail "$name.1 does not render as ${name^^}(1)"
    grep -qE "^ +$name +- " "$work/$name.txt" || fail "$name.1 has no NOME line for $name"
  done

  out=$("$root/usr/bin/cartavo-export" --version) || fail "installed cartavo-export --version"
  [ "$out" = "cartavo-export $version" ] ||
    fail "installed cartavo-export --version printed '$out', not 'cartavo-export $version'"

  # The same exports by the build tree's program and the installed one, in folders of their own.
  mkdir -p "$work/built" "$work/installed"
  local args
  local -a runs=(
    "--table CITTA"
    "--table NULLI_TIPI --format xlsx --typed"
  )
  for args in "${runs[@]}"; do
    # shellcheck disable=SC2086
    (cd "$work/built" && "$built_export" --dsn "$dsn" $args --quiet > /dev/null) ||
      { fail "build tree's cartavo-export $args"; continue; }
    # shellcheck disable=SC2086
    (cd "$work/installed" && "$root/usr/bin/cartavo-export" --dsn "$dsn" $args --quiet \
      > /dev/null) || fail "installed cartavo-export $args"
  done
  local file
  for file in CITTA.xml NULLI_TIPI.xlsx; do
    [ -s "$work/built/$file" ] || { fail "the build tree's program wrote no $file"; continue; }
    [ -s "$work/installed/$file" ] || { fail "the installed program wrote no $file"; continue; }
    masked_workbook "$work/built/$file" > "$work/built.$file.txt" &&
      masked_workbook "$work/installed/$file" > "$work/installed.$file.txt" ||
      { fail "$file cannot be read"; continue; }
    if ! diff "$work/built.$file.txt" "$work/installed.$file.txt" > "$work/diff"; then
      head -n 40 "$work/diff" | cut -c 1-400 >&2
      fail "$file of the installed program differs from the build tree's"
    fi
  done
  # Two workbooks that are both empty or cut short would compare equal: each holds a row's value.
  grep -q 'Forlì' "$work/installed.CITTA.xml.txt" || fail "CITTA.xml does not hold the table's rows"
  grep -q 'sette' "$work/installed.NULLI_TIPI.xlsx.txt" ||
    fail "NULLI_TIPI.xlsx does not hold the table's rows"

  check_demo "$root"
}

# The demo as an installed user registers it: one command makes the database and the data
# source CartavoDemo in the user's own ODBC list, the installed program lists its tables, and
# --remove takes both away again. A home of its own, so the tester's list is not touched.
check_demo() {
  local root=$1 home=$work/home
  mkdir -p "$home"
  # unixODBC finds the user's list through the password database, not HOME: ODBCINI names it.
  local -a user=(env -u XDG_DATA_HOME HOME="$home" ODBCINI="$home/.odbc.ini")
  if ! "${user[@]}" "$root/usr/share/cartavo/register-demo.sh" > "$work/demo.log" 2>&1; then
    cat "$work/demo.log" >&2
    fail "the installed register-demo.sh"
    return
  fi
  [ -s "$home/.local/share/cartavo/demo.db" ] || fail "register-demo.sh made no demo database"
  grep -qx '\[CartavoDemo\]' "$home/.odbc.ini" || fail "no CartavoDemo entry in ~/.odbc.ini"
  local tables
  tables=$("${user[@]}" "$root/usr/bin/cartavo-export" --dsn CartavoDemo --list-tables) ||
    fail "the installed cartavo-export cannot list the tables of CartavoDemo"
  for table in clienti ordini prodotti; do
    echo "$tables" | grep -qx "$table" || fail "CartavoDemo has no table $table: $tables"
  done
  "${user[@]}" "$root/usr/share/cartavo/register-demo.sh" --remove > "$work/demo.log" 2>&1 ||
    { cat "$work/demo.log" >&2; fail "register-demo.sh --remove"; }
  [ ! -e "$home/.local/share/cartavo" ] || fail "--remove left $home/.local/share/cartavo"
  if grep -q 'CartavoDemo' "$home/.odbc.ini" 2> /dev/null; then
    fail "--remove left the CartavoDemo entry in ~/.odbc.ini"
  fi
}

check_package() {
  local out=$work/out stage=$work/stage
  # CPack installs the project itself, after building all of it (its "preinstall" step): here
  # the build's install, stripped as CPack strips it, is staged first and handed to CPack as an
  # installed folder, so that the test never builds what the run did not.
  if ! DESTDIR=$stage cmake --install "$build" --prefix /usr --strip > "$work/install.log"; then
    cat "$work/install.log" >&2
    fail "cmake --install --strip"
    return
  fi
  if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" \
    -D CPACK_INSTALL_CMAKE_PROJECTS= -D "CPACK_INSTALLED_DIRECTORIES=$stage;." \
    > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack"
    return
  fi
  local deb=$out/cartavo_${version}_$(dpkg --print-architecture).deb
  local made
  made=$(cd "$out" && ls ./*.deb)
  if [ "$made" != "./$(basename "$deb")" ]; then
    fail "cpack made '$made', not $(basename "$deb")"
    return
  fi

  # The regular files with their modes, and every entry owned by root.
  local listing
  listing=$(dpkg-deb -c "$deb")
  if echo "$listing" | awk '$2 != "root/root"' | grep .; then
    fail "entries of the package not owned by root"
  fi
  local files
  files=$(echo "$listing" | awk '/^-/ {
      m = 0
      for (i = 2; i <= 10; i++) m = m * 2 + (substr($1, i, 1) != "-")
      printf "%o %s\n", m, substr($6, 3)
    }' | sort -k2)
  if ! diff -u <(expected_files | sort -k2) <(echo "$files") > "$work/diff"; then
    cat "$work/diff" >&2
    fail "the package's files differ from the table (- expected, + packaged)"
  fi

  local field value
  for field in Package Version Architecture Section Priority Maintainer Description Depends \
    Recommends Suggests; do
    value=$(dpkg-deb -f "$deb" "$field")
    [ -n "$value" ] || fail "the package has no $field"
  done
  [ "$(dpkg-deb -f "$deb" Package)" = cartavo ] || fail "Package is not cartavo"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
  # The extended description: the text below the synopsis.
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ] || fail "no extended Description"

  # Depends comes from the libraries the programs load: the toolkit, the ODBC driver manager,
  # expat, libzip, zlib and its minizip, each by its Debian package; the .xlsx workbooks are
  # our own writer's, so no spreadsheet library is among them.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  local library
  for library in 'libwxgtk3\.2' 'libwxbase3\.2' 'libodbc' 'libexpat1' 'libzip4' 'libminizip1' 'zlib1g' 'libc6'; do
    echo "$depends" | grep -qE "(^|, )$library[^,]* \(>= [^)]+\)" ||
      fail "Depends names no versioned $library"
  done
  echo "$depends" | grep -q 'libxlsxwriter' && fail "Depends names libxlsxwriter"
  local recommends
  recommends=$(dpkg-deb -f "$deb" Recommends)
  for library in unixodbc libsqliteodbc sqlite3 odbc-postgresql odbc-mariadb; do
    echo "$recommends" | grep -qE "(^|, )$library(,|$)" || fail "Recommends names no $library"
  done

  # lintian: errors fail the test; the warnings left are shown.
  if ! lintian --fail-on error --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1; then
    fail "lintian reports errors"
  fi
  cat "$work/lintian.log"
}

case "$mode" in
  tree) [ $# -eq 5 ] || { echo "usage: $0 tree BUILD VERSION BUILT_EXPORT DSN" >&2; exit 2; }
        check_tree "$4" "$5" ;;
  package) [ $# -eq 3 ] || { echo "usage: $0 package BUILD VERSION" >&2; exit 2; }
           check_package ;;
  *) echo "usage: $0 tree|package BUILD VERSION ..." >&2; exit 2 ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
