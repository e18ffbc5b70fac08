# Sourced by the other scripts: where the ODBC drivers live and how their data sources read.
# The program uses the 8-bit entry points, so PostgreSQL goes through the ANSI driver.

odbc_driver_path() {
  local lib=$1 dir
  for dir in /usr/lib/*/odbc /usr/lib/odbc /usr/lib64/odbc; do
    if [ -f "$dir/$lib" ]; then echo "$dir/$lib"; return 0; fi
  done
  echo "ODBC driver $lib not found" >&2
  return 1
}

# The driver sections of an odbcinst.ini for the three drivers. DontDLClose keeps a driver loaded
# after its last connection ends, so that the leak check at the end of a sanitizer build can
# still name the driver's own allocations (tests/lsan.supp lists them).
odbc_driver_sections() {
  local sqlite pg maria
  sqlite=$(odbc_driver_path libsqlite3odbc.so) || return 1
  pg=$(odbc_driver_path psqlodbca.so) || return 1
  maria=$(odbc_driver_path libmaodbc.so) || return 1
  cat <<EOF
[SQLite3]
Description=SQLite3 ODBC Driver
Driver=$sqlite
DontDLClose=1

[PostgreSQL ANSI]
Description=PostgreSQL ODBC driver (ANSI version)
Driver=$pg
DontDLClose=1

[MariaDB]
Description=MariaDB Connector/ODBC
Driver=$maria
DontDLClose=1

EOF
}

# The options the README recommends for large results. PostgreSQL: read the result through a
# server-side cursor, 1000 rows at a time, instead of holding all of it in memory. SQLite: step
# through the result instead of building it at execution (the driver does so only in auto-commit
# mode, which cartavo-export uses on a read-only session; the window's sessions are unchanged).
ODBC_PG_OPTIONS="UseDeclareFetch=1 Fetch=1000"
# MariaDB: forward-only cursors streamed from the server row by row instead of the whole result
# kept in the client (Connector/ODBC 3.1.17 and later; an earlier driver ignores both).
ODBC_MARIA_OPTIONS="FORWARDONLY=1 NO_CACHE=1"
ODBC_SQLITE_OPTIONS="StepAPI=1"

# A data source over a MariaDB (or MySQL) database: NAME HOST PORT DATABASE [OPTION=VALUE...]
odbc_maria_dsn() {
  cat <<EOF
[$1]
Description=Cartavo MariaDB database
Driver=MariaDB
Server=$2
Port=$3
Database=$4
Charset=utf8mb4
EOF
  shift 4
  odbc_dsn_options "$@"
}

# A data source over an SQLite database file: NAME DATABASE_FILE [OPTION=VALUE...]
odbc_sqlite_dsn() {
  cat <<EOF
[$1]
Description=Cartavo SQLite database
Driver=SQLite3
Database=$2
Timeout=2000
EOF
  shift 2
  odbc_dsn_options "$@"
}

# A data source over a PostgreSQL database: NAME HOST PORT DATABASE [OPTION=VALUE...]
odbc_pg_dsn() {
  cat <<EOF
[$1]
Description=Cartavo PostgreSQL database
Driver=PostgreSQL ANSI
Servername=$2
Port=$3
Database=$4
EOF
  shift 4
  odbc_dsn_options "$@"
}

# Extra option lines of a data source, then the blank line that ends its section.
odbc_dsn_options() {
  local option
  for option in "$@"; do echo "$option"; done
  echo
}
