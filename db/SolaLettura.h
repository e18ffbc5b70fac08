// A connection that cannot change the database, for exports that read large results.
//
// Cartavo never commits what a statement changed: the connection runs with auto-commit off and
// every action ends with a rollback. The SQLite ODBC driver, though, builds the whole result in
// memory when the statement runs unless auto-commit is on (and the data source sets StepAPI=1),
// and then a million rows cost hundreds of megabytes. Where the DBMS itself can refuse every
// change for the session, the promise is kept that way instead, and auto-commit can be turned
// on: with nothing changeable, nothing is ever committed.
#pragma once

#include "wxDb.h"

// For SQLite: "PRAGMA query_only = 1" (every attached database refuses changes), checked by
// reading it back, and then auto-commit on. True when the session is read-only that way; false
// for any other DBMS, or when the pragma did not take, and then the connection is left as it
// was (auto-commit off).
bool ImpostaSolaLettura(wxDb& db);
