#!/usr/bin/env bash
# Makes docs/refresh-pivot.png: the pivot table of a report refreshed in place
# (cartavo-export --into REPORT.xlsx), as LibreOffice Calc computes it when it opens the
# workbook. The report is the test fixture tests/fixtures/xlsx/pivot.xlsx (a data worksheet
# "Dati" with a table, a pivot table on "Riepilogo" summing its amounts by region), refreshed
# with the rows of tests/fixtures/sqlite/aggiorna.sql, which add a region and a column. The
# headless LibreOffice prints the workbook to PDF; the pivot table's page is rasterised
# (pdftoppm) and trimmed (ImageMagick).
#   scripts/screenshot-refresh.sh [PROGRAM]   PROGRAM defaults to build/cli/cartavo-export,
#                                             built when missing
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=$root/docs/refresh-pivot.png
program=${1:-$root/build/cli/cartavo-export}
if [ ! -x "$program" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARTAVO_TESTS=OFF > /dev/null
  cmake --build "$root/build" -j "$(nproc)" --target cartavo-export
  program=$root/build/cli/cartavo-export
fi
program=$(realpath "$program")

work=$(mktemp -d /tmp/cartavo-refresh.XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck source=odbc-config.sh
source "$root/scripts/odbc-config.sh"
sqlite3 -bail "$work/aggiorna.db" < "$root/tests/fixtures/sqlite/aggiorna.sql"
odbc_driver_sections > "$work/odbcinst.ini"
odbc_sqlite_dsn CartavoAggiorna "$work/aggiorna.db" > "$work/odbc.ini"
export ODBCSYSINI=$work ODBCINI=$work/odbc.ini

cd "$work"
cp "$root/tests/fixtures/xlsx/pivot.xlsx" vendite.xlsx
"$program" --dsn CartavoAggiorna --quiet --into vendite.xlsx --sheet Dati --table VENDITE
soffice --headless --norestore -env:UserInstallation="file://$work/profile" \
  --convert-to pdf vendite.xlsx > soffice.log 2>&1 || { cat soffice.log >&2; exit 1; }
# The worksheets are printed in order, one page each: the pivot table's is the last.
pagine=$(pdfinfo vendite.pdf | awk '/^Pages:/ {print $2}')
pdftoppm -png -r 120 -f "$pagine" -l "$pagine" -singlefile vendite.pdf pagina
mkdir -p "$(dirname "$output")"
convert pagina.png -gravity North -crop 100%x40%+0+0 +repage -trim -bordercolor white \
  -border 16 "$output"
echo "$output"
