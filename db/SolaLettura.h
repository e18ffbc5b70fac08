// A connection that cannot change the database, for the command line's exports.
//
// Cartavo never means to commit what a statement changed: the connection runs with auto-commit
// off and every action ends with a rollback. A rollback, though, cannot undo a statement text
// that commits by itself ("...; COMMIT"), and the SQLite ODBC driver builds the whole result in
// memory when the statement runs unless auto-commit is on (and the data source sets StepAPI=1),
// so that a million rows cost hundreds of megabytes. Where the DBMS itself can refuse every
// change for the session, the session is made read-only at the database: a change then fails
// with the database's own reason, and a COMMIT in the text commits nothing.
//
// What it does not hold against: a statement that turns the setting off itself (on PostgreSQL
// "SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE" and a COMMIT; on MariaDB
// "COMMIT; SET SESSION TRANSACTION READ WRITE"; on SQLite "PRAGMA query_only = 0"), or a
// function that does so on the server. A login whose role can
// only read is the database's own guarantee.
#pragma once

#include "wxDb.h"

// Makes db's session read-only where its DBMS allows, checked by reading the setting back:
// - SQLite: "PRAGMA query_only = 1" (every attached database refuses changes), then auto-commit
//   on, which lets the driver step through a result;
// - PostgreSQL: every transaction of the session read-only ("SET SESSION CHARACTERISTICS AS
//   TRANSACTION READ ONLY", committed so that the final rollback does not undo it, the one
//   commit it makes, of nothing but that setting); auto-commit stays off;
// - MariaDB and MySQL: every transaction of the session read-only ("SET SESSION TRANSACTION
//   READ ONLY", which commits nothing); auto-commit stays off.
// True when the session is read-only; false for any other DBMS, or when the setting did not
// take, and then the connection is left with auto-commit off, as it was.
bool ImpostaSolaLettura(wxDb& db);

// Whether db's DBMS is MariaDB or MySQL (the names SQLGetInfo gives for either server).
bool SessioneMariaDb(const wxDb& db);
