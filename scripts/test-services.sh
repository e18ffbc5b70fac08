#!/usr/bin/env bash
# The services the tests need, in a folder of their own:
#   scripts/test-services.sh start DIR   ODBC configuration, SQLite databases, a PostgreSQL server
#                                        and a MariaDB server on loopback; writes DIR/env.sh with
#                                        the variables to export
#   scripts/test-services.sh stop DIR    stops the servers
#
# Every tests/fixtures/sqlite/NAME.sql becomes the SQLite database DIR/sqlite/NAME.db, data
# source CartavoSqlite_NAME; every tests/fixtures/postgres/NAME.sql becomes the PostgreSQL
# database NAME, data source CartavoPg_NAME; every tests/fixtures/mariadb/NAME.sql becomes the
# MariaDB database NAME, data source CartavoMaria_NAME. The demo database of scripts/demo.sql becomes
# DIR/sqlite/demo.db, data source CartavoDemo, as ./run.sh registers it for the user. The
# PostgreSQL user and its password (made anew for every start) reach the tests as
# CARTAVO_PG_USER and CARTAVO_PG_PASSWORD, the MariaDB ones as CARTAVO_MARIA_USER and
# CARTAVO_MARIA_PASSWORD.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
source "$here/odbc-config.sh"

command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

pg_bin() {
  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$bin" ] || { echo "PostgreSQL server binaries not found" >&2; return 1; }
  echo "$bin"
}

# The server refuses to run as root: as root, run it as the postgres user.
as_pg_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# The MariaDB server too: as root, it runs as the mysql user.
as_maria_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u mysql -- "$@"; else "$@"; fi
}
maria_owner() {
  if [ "$(id -u)" -eq 0 ]; then echo mysql; else id -un; fi
}

# A loopback port that nothing listens on, from FIRST on: free_port [FIRST]
free_port() {
  local port first=${1:-54320}
  for port in $(seq "$first" $((first + 100))); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return 0; fi
  done
  echo "no free port between $first and $((first + 100))" >&2
  return 1
}

new_password() {
  head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' | cut -c 1-31
}

# A MariaDB server of our own: its data directory in DIR/maria, loopback only, a socket of its
# own, password logins for the tests' user. No configuration file is read (--no-defaults), so
# that the machine's own server settings do not reach it; the data need not survive a crash, so
# nothing waits for the disk. Prints the port.
maria_start() {
  local password=$1 port owner i
  port=$(free_port 33060)
  owner=$(maria_owner)
  mkdir -p "$dir/maria"
  if [ "$(id -u)" -eq 0 ]; then chown "$owner" "$dir/maria"; fi
  as_maria_owner mariadb-install-db --no-defaults --user="$owner" --datadir="$dir/maria/data" \
    --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve \
    > "$dir/maria/install-db.log" 2>&1 ||
    { cat "$dir/maria/install-db.log" >&2; return 1; }
  as_maria_owner /usr/sbin/mariadbd --no-defaults --user="$owner" --datadir="$dir/maria/data" \
    --bind-address=127.0.0.1 --port="$port" --socket="$dir/maria/socket" \
    --pid-file="$dir/maria/mariadbd.pid" --log-error="$dir/maria/server.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    --skip-name-resolve --skip-log-bin --innodb-buffer-pool-size=64M \
    --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 \
    --innodb-flush-method=nosync > /dev/null 2>&1 < /dev/null &
  for i in $(seq 1 300); do
    if as_maria_owner mariadb-admin --no-defaults --socket="$dir/maria/socket" -u "$owner" \
      ping > /dev/null 2>&1; then break; fi
    if [ "$i" -eq 300 ]; then cat "$dir/maria/server.log" >&2; return 1; fi
    sleep 0.1
  done
  maria_sql mysql <<EOF
CREATE USER 'cartavo'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER 'cartavo'@'localhost' IDENTIFIED BY '$password';
GRANT ALL ON *.* TO 'cartavo'@'127.0.0.1';
GRANT ALL ON *.* TO 'cartavo'@'localhost';
EOF
  echo "$port" > "$dir/maria/port"
  echo "$port"
}

# SQL on the server's socket as its administrator: maria_sql DATABASE < SQL
maria_sql() {
  as_maria_owner mariadb --no-defaults --socket="$dir/maria/socket" -u "$(maria_owner)" \
    --default-character-set=utf8mb4 "$1"
}

start() {
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  chmod 755 "$dir"
  mkdir -p "$dir/odbc" "$dir/sqlite"

  # SQLite databases from the fixtures.
  local f name
  : > "$dir/odbc/odbc.ini"
  for f in "$root"/tests/fixtures/sqlite/*.sql; do
    [ -e "$f" ] || continue
    name=$(basename "$f" .sql)
    rm -f "$dir/sqlite/$name.db"
    sqlite3 -bail "$dir/sqlite/$name.db" < "$f"
    odbc_sqlite_dsn "CartavoSqlite_$name" "$dir/sqlite/$name.db" $ODBC_SQLITE_OPTIONS \
      >> "$dir/odbc/odbc.ini"
  done
  rm -f "$dir/sqlite/demo.db"
  sqlite3 -bail "$dir/sqlite/demo.db" < "$root/scripts/demo.sql"
  odbc_sqlite_dsn CartavoDemo "$dir/sqlite/demo.db" >> "$dir/odbc/odbc.ini"

  # A PostgreSQL server of our own on loopback, with password logins only.
  local bin port password
  bin=$(pg_bin)
  port=$(free_port)
  # 31 characters: the longest password a login passes on whole.
  password=$(new_password)
  mkdir -p "$dir/pg"
  printf '%s\n' "$password" > "$dir/pg/pwfile"
  chmod 600 "$dir/pg/pwfile"
  if [ "$(id -u)" -eq 0 ]; then chown -R postgres "$dir/pg"; fi
  as_pg_owner "$bin/initdb" -D "$dir/pg/data" -U cartavo --pwfile="$dir/pg/pwfile" \
    --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 > "$dir/pg/initdb.log" 2>&1 ||
    { cat "$dir/pg/initdb.log" >&2; return 1; }
  rm -f "$dir/pg/pwfile"
  as_pg_owner "$bin/pg_ctl" -D "$dir/pg/data" -l "$dir/pg/server.log" -w -t 60 \
    -o "-p $port -k $dir/pg -c listen_addresses=127.0.0.1 -c fsync=off" start > /dev/null ||
    { cat "$dir/pg/server.log" >&2; return 1; }
  echo "$port" > "$dir/pg/port"

  export PGPASSWORD=$password
  for f in "$root"/tests/fixtures/postgres/*.sql; do
    [ -e "$f" ] || continue
    name=$(basename "$f" .sql)
    psql -q -h 127.0.0.1 -p "$port" -U cartavo -d postgres -v ON_ERROR_STOP=1 \
      -c "CREATE DATABASE \"$name\" ENCODING 'UTF8'" > /dev/null
    psql -q -h 127.0.0.1 -p "$port" -U cartavo -d "$name" -v ON_ERROR_STOP=1 -f "$f" > /dev/null
    odbc_pg_dsn "CartavoPg_$name" 127.0.0.1 "$port" "$name" >> "$dir/odbc/odbc.ini"
  done

  # The MariaDB server, its databases and their data sources.
  local maria_port maria_password
  maria_password=$(new_password)
  maria_port=$(maria_start "$maria_password")
  for f in "$root"/tests/fixtures/mariadb/*.sql; do
    [ -e "$f" ] || continue
    name=$(basename "$f" .sql)
    echo "CREATE DATABASE \`$name\` CHARACTER SET utf8mb4" | maria_sql mysql
    maria_sql "$name" < "$f"
    # A fixture written with names in double quotes, as the statements of the tests that read
    # it, sets ANSI_QUOTES for its loading; its data source then reads them so too.
    if grep -q "ANSI_QUOTES" "$f"; then
      odbc_maria_dsn "CartavoMaria_$name" 127.0.0.1 "$maria_port" "$name" $ODBC_MARIA_OPTIONS \
        "InitStmt=SET SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES')"
    else
      odbc_maria_dsn "CartavoMaria_$name" 127.0.0.1 "$maria_port" "$name" $ODBC_MARIA_OPTIONS
    fi >> "$dir/odbc/odbc.ini"
  done

  extra_data_sources "$port" "$maria_port" >> "$dir/odbc/odbc.ini"

  odbc_driver_sections > "$dir/odbc/odbcinst.ini"
  cat > "$dir/env.sh" <<EOF
export ODBCSYSINI='$dir/odbc'
export ODBCINI='$dir/odbc/odbc.ini'
export CARTAVO_PG_HOST=127.0.0.1
export CARTAVO_PG_PORT=$port
export CARTAVO_PG_USER=cartavo
export CARTAVO_PG_PASSWORD='$password'
export CARTAVO_MARIA_HOST=127.0.0.1
export CARTAVO_MARIA_PORT=$maria_port
export CARTAVO_MARIA_USER=cartavo
export CARTAVO_MARIA_PASSWORD='$maria_password'
export CARTAVO_TEST_SERVICES='$dir'
EOF
  chmod 600 "$dir/env.sh"
}

# Data sources of their own over the fixtures' databases: for the database layer's tests a name
# of exactly 32 characters (a longer name reaches the driver cut to it), and PostgreSQL through
# a server-side cursor read two rows at a time, so that a row's error comes at a fetch; for
# cartavo-export's tests and the export benchmark PostgreSQL through a cursor read a thousand
# rows at a time.
extra_data_sources() {
  local port=$1 maria_port=$2
  if [ -e "$dir/sqlite/layer.db" ]; then
    odbc_sqlite_dsn CartavoSqlite_layer_name_32chars "$dir/sqlite/layer.db"
  fi
  if [ -e "$root/tests/fixtures/postgres/layer.sql" ]; then
    odbc_pg_dsn CartavoPg_layer_cursor 127.0.0.1 "$port" layer UseDeclareFetch=1 Fetch=2
  fi
  # The export's and the export benchmark's databases as the README's example reads them:
  # through a cursor, a thousand rows at a time. (The data sources of the fixtures keep the
  # driver's defaults, where the row limit of a statement holds: psqlODBC does not apply it
  # through a cursor.)
  if [ -e "$root/tests/fixtures/postgres/export.sql" ]; then
    odbc_pg_dsn CartavoPg_export_cursor 127.0.0.1 "$port" export $ODBC_PG_OPTIONS
  fi
  if [ -e "$root/tests/fixtures/postgres/letture.sql" ]; then
    odbc_pg_dsn CartavoPg_letture_cursor 127.0.0.1 "$port" letture $ODBC_PG_OPTIONS
  fi
  if [ -e "$root/tests/fixtures/postgres/export_bench.sql" ]; then
    odbc_pg_dsn CartavoPg_export_bench_cursor 127.0.0.1 "$port" export_bench $ODBC_PG_OPTIONS
  fi
}

stop() {
  if [ -f "$dir/maria/mariadbd.pid" ]; then
    local pid i
    pid=$(cat "$dir/maria/mariadbd.pid")
    kill "$pid" 2>/dev/null || true
    for i in $(seq 1 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  [ -d "$dir/pg/data" ] || return 0
  local bin
  bin=$(pg_bin)
  as_pg_owner "$bin/pg_ctl" -D "$dir/pg/data" -m fast -w stop > /dev/null 2>&1 || true
}

case "$command" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
