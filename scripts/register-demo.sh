#!/usr/bin/env bash
# Registers the demo database for the user as the ODBC data source CartavoDemo, with the SQLite
# ODBC driver, creating the database from scripts/demo.sql when it does not exist yet. An
# existing database is kept as it is, with whatever changes were made to it; --reset makes it
# anew from scripts/demo.sql. Other entries of the user's ODBC configuration are left as they
# are; an earlier CartavoDemo entry is replaced.
#   scripts/register-demo.sh [--reset]
set -euo pipefail

reset=false
case "${1:-}" in
  --reset) reset=true ;;
  "") ;;
  *) echo "usage: $0 [--reset]" >&2; exit 2 ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
source "$here/odbc-config.sh"

data_dir=${XDG_DATA_HOME:-$HOME/.local/share}/cartavo
database=$data_dir/demo.db
mkdir -p "$data_dir"
if $reset || [ ! -f "$database" ]; then
  rm -f "$database.new"
  sqlite3 -bail "$database.new" < "$here/demo.sql"
  mv -f "$database.new" "$database"
  made="made from scripts/demo.sql"
else
  made="kept as it is (scripts/register-demo.sh --reset makes it anew)"
fi

template=$(mktemp)
trap 'rm -f "$template"' EXIT

# The driver, once, in the system's driver list (Debian's package normally does this itself).
if ! odbcinst -q -d -n SQLite3 > /dev/null 2>&1; then
  odbc_driver_sections | sed -n '/^\[SQLite3\]/,/^$/p' > "$template"
  if [ -w "$(odbcinst -j | sed -n 's/^DRIVERS[ .]*: //p')" ] || [ "$(id -u)" -eq 0 ]; then
    odbcinst -i -d -f "$template" > /dev/null
  else
    echo "The SQLite3 ODBC driver is not registered; run scripts/install-deps.sh as root." >&2
    exit 1
  fi
fi

# The data source, in the user's own list (-h).
odbcinst -u -s -h -n CartavoDemo > /dev/null 2>&1 || true
odbc_sqlite_dsn CartavoDemo "$database" > "$template"
odbcinst -i -s -h -f "$template" > /dev/null
echo "Data source CartavoDemo registered: SQLite database $database, $made"
