#!/usr/bin/env bash
# Makes docs/typed-export.png: a typed export (cartavo-export --typed --format xlsx) of the demo
# database's customers, as LibreOffice Calc lays it out. Run under a virtual display (Xvfb) like
# scripts/screenshot.sh; the LibreOffice that install-deps.sh installs is the headless build,
# which shows no window, so Calc prints the workbook to PDF and the first page is rasterised
# (pdftoppm) and trimmed (ImageMagick).
#   scripts/screenshot-typed.sh [PROGRAM]   PROGRAM defaults to build/cli/cartavo-export, built
#                                           when missing
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=$root/docs/typed-export.png

if [ "${1:-}" != "--on-display" ]; then
  program=${1:-$root/build/cli/cartavo-export}
  if [ ! -x "$program" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARTAVO_TESTS=OFF > /dev/null
    cmake --build "$root/build" -j "$(nproc)" --target cartavo-export
    program=$root/build/cli/cartavo-export
  fi
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --on-display "$(realpath "$program")"
fi

program=$2
work=$(mktemp -d /tmp/cartavo-typed.XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck source=odbc-config.sh
source "$root/scripts/odbc-config.sh"

# The demo database, and a data source of its own over it. The SQLite driver reports a DECIMAL
# column as text: the credit limits go into a NUMERIC one, which it reports as a number.
sqlite3 -bail "$work/demo.db" < "$root/scripts/demo.sql"
sqlite3 -bail "$work/demo.db" <<'EOF'
CREATE TABLE fidi (id_cliente INTEGER, ragione_sociale VARCHAR(80), partita_iva VARCHAR(11),
                   "data iscrizione" DATE, fido NUMERIC(10,2));
INSERT INTO fidi SELECT id_cliente, ragione_sociale, partita_iva, "data iscrizione", fido
                 FROM clienti;
EOF
odbc_driver_sections > "$work/odbcinst.ini"
odbc_sqlite_dsn CartavoDemo "$work/demo.db" > "$work/odbc.ini"
export ODBCSYSINI=$work ODBCINI=$work/odbc.ini

cd "$work"
"$program" --dsn CartavoDemo --quiet --typed --format xlsx --output Clienti.xlsx \
  --sql 'SELECT * FROM fidi ORDER BY id_cliente'
soffice --headless --norestore -env:UserInstallation="file://$work/profile" \
  --convert-to pdf Clienti.xlsx > soffice.log 2>&1 || { cat soffice.log >&2; exit 1; }
pdftoppm -png -r 120 -f 1 -l 1 -singlefile Clienti.pdf pagina
mkdir -p "$(dirname "$output")"
# The top of the page, where the page header and the table are; the page number stays out.
convert pagina.png -gravity North -crop 100%x45%+0+0 +repage -trim -bordercolor white \
  -border 16 "$output"
echo "$output"
