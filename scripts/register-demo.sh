#!/usr/bin/env bash
# Registers the demo database for the user as the ODBC data source CartavoDemo, with the SQLite
# ODBC driver, creating the database from demo.sql (beside this script) when it does not exist
# yet. An existing database is kept as it is, with whatever changes were made to it; --reset
# makes it anew from demo.sql. Other entries of the user's ODBC configuration are left as they
# are; an earlier CartavoDemo entry is replaced. --remove takes the CartavoDemo entry and the
# demo database away again.
# In the package this script is /usr/share/cartavo/register-demo.sh, beside demo.sql.
#   register-demo.sh [--reset | --remove]
set -euo pipefail

reset=false
remove=false
case "${1:-}" in
  --reset) reset=true ;;
  --remove) remove=true ;;
  "") ;;
  *) echo "usage: $0 [--reset | --remove]" >&2; exit 2 ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
source "$here/odbc-config.sh"

data_dir=${XDG_DATA_HOME:-$HOME/.local/share}/cartavo
database=$data_dir/demo.db

if $remove; then
  odbcinst -u -s -h -n CartavoDemo > /dev/null 2>&1 || true
  rm -f "$database" "$database.new"
  rmdir "$data_dir" 2> /dev/null || true
  echo "Data source CartavoDemo and its database $database removed"
  exit 0
fi

command -v sqlite3 > /dev/null ||
  { echo "sqlite3 is needed to make the demo database: apt install sqlite3" >&2; exit 1; }
mkdir -p "$data_dir"
if $reset || [ ! -f "$database" ]; then
  rm -f "$database.new"
  sqlite3 -bail "$database.new" < "$here/demo.sql"
  mv -f "$database.new" "$database"
  made="made from $here/demo.sql"
else
  made="kept as it is ($0 --reset makes it anew)"
fi

template=$(mktemp)
trap 'rm -f "$template"' EXIT

# The driver, once, in the system's driver list (Debian's libsqliteodbc normally does this
# itself).
if ! odbcinst -q -d -n SQLite3 > /dev/null 2>&1; then
  driver=$(odbc_driver_path libsqlite3odbc.so) ||
    { echo "The SQLite ODBC driver is not installed: apt install libsqliteodbc" >&2; exit 1; }
  printf '[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=%s\nDontDLClose=1\n\n' "$driver" \
    > "$template"
  if [ -w "$(odbcinst -j | sed -n 's/^DRIVERS[ .]*: //p')" ] || [ "$(id -u)" -eq 0 ]; then
    odbcinst -i -d -f "$template" > /dev/null
  else
    echo "The SQLite3 ODBC driver is not registered; run this script once as root." >&2
    exit 1
  fi
fi

# The data source, in the user's own list (-h).
odbcinst -u -s -h -n CartavoDemo > /dev/null 2>&1 || true
odbc_sqlite_dsn CartavoDemo "$database" > "$template"
odbcinst -i -s -h -f "$template" > /dev/null
echo "Data source CartavoDemo registered: SQLite database $database, $made"
