#!/usr/bin/env bash
# Adds the table BENCH_GRANDE (1,000,000 rows like those of BENCH) to the export benchmark's
# databases of the running test services, SQLite, PostgreSQL and MariaDB, unless it is there
# already. Kept out of the fixtures, so that the test services start without it. Needs the
# variables of the services' env.sh (CARTAVO_TEST_SERVICES, CARTAVO_PG_*, CARTAVO_MARIA_*).
set -euo pipefail
: "${CARTAVO_TEST_SERVICES:?source the env.sh of scripts/test-services.sh first}"

columns='"ID" integer, "CODICE" varchar(20), "DESCRIZIONE" varchar(80), "QUANTITA" smallint,
  "PREZZO" numeric(10, 2), "SCONTO" double precision, "DATA" date, "NOTE" varchar(200),
  "ATTIVO" integer, "CATEGORIA" varchar(30)'

sqlite_db=$CARTAVO_TEST_SERVICES/sqlite/export_bench.db
if ! sqlite3 "$sqlite_db" 'SELECT 1 FROM "BENCH_GRANDE" LIMIT 1' > /dev/null 2>&1; then
  sqlite3 -bail "$sqlite_db" <<SQL
CREATE TABLE "BENCH_GRANDE" ($columns);
INSERT INTO "BENCH_GRANDE"
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
SELECT i, 'ART-' || i, 'Articolo numero ' || i || ' & <variante ' || (i % 7) || '>', i % 1000,
       round(i * 1.37, 2), (i % 50) / 3.0, date('2024-01-01', '+' || (i % 365) || ' days'),
       CASE WHEN i % 10 = 0 THEN NULL ELSE 'Nota di consegna per la riga ' || i || ', già verificata' END,
       i % 2, 'Categoria ' || (i % 12)
FROM n;
SQL
fi

export PGPASSWORD=$CARTAVO_PG_PASSWORD
psql=(psql -X -q -v ON_ERROR_STOP=1 -h "$CARTAVO_PG_HOST" -p "$CARTAVO_PG_PORT" -U "$CARTAVO_PG_USER"
      -d export_bench)
if [ -z "$("${psql[@]}" -At -c "SELECT to_regclass('\"BENCH_GRANDE\"')")" ]; then
  "${psql[@]}" <<SQL
CREATE TABLE "BENCH_GRANDE" ($columns);
INSERT INTO "BENCH_GRANDE"
SELECT i, 'ART-' || i, 'Articolo numero ' || i || ' & <variante ' || (i % 7) || '>', i % 1000,
       round(i * 1.37, 2), (i % 50) / 3.0, date '2024-01-01' + (i % 365),
       CASE WHEN i % 10 = 0 THEN NULL ELSE 'Nota di consegna per la riga ' || i || ', già verificata' END,
       i % 2, 'Categoria ' || (i % 12)
FROM generate_series(1, 1000000) AS g(i);
SQL
fi

maria=(mariadb --no-defaults -N -B -h "$CARTAVO_MARIA_HOST" -P "$CARTAVO_MARIA_PORT"
       -u "$CARTAVO_MARIA_USER" "-p$CARTAVO_MARIA_PASSWORD" --default-character-set=utf8mb4
       export_bench)
if [ "$("${maria[@]}" -e "SELECT count(*) FROM information_schema.tables
     WHERE table_schema = 'export_bench' AND table_name = 'BENCH_GRANDE'")" = 0 ]; then
  "${maria[@]}" <<SQL
SET SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES');
CREATE TABLE "BENCH_GRANDE" ($columns);
INSERT INTO "BENCH_GRANDE"
SELECT seq, concat('ART-', seq), concat('Articolo numero ', seq, ' & <variante ', seq % 7, '>'),
       seq % 1000, round(seq * 1.37, 2), (seq % 50) / 3.0,
       date '2024-01-01' + INTERVAL (seq % 365) DAY,
       CASE WHEN seq % 10 = 0 THEN NULL
            ELSE concat('Nota di consegna per la riga ', seq, ', già verificata') END,
       seq % 2, concat('Categoria ', seq % 12)
FROM seq_1_to_1000000;
SQL
fi
