// One consistent view of the database for every statement of a run.
//
// A report of several statements reads the same committed state of the database in each of
// them, whatever other sessions commit meanwhile, where the DBMS can give that to a session:
// PostgreSQL, through one read-only transaction at REPEATABLE READ, whose snapshot is taken by
// its first statement and held until the rollback that ends every run. The connection must be
// in manual-commit mode (the default of wxDb): the transaction is the driver's own, opened
// before the first statement after a rollback.
#pragma once

#include "wxDb.h"

// Rolls back what the connection has open and makes its next transaction the read-only,
// REPEATABLE READ one, checked by reading the level back within it. True when the statements
// that follow, up to the next rollback, share one snapshot; false for a DBMS that is not
// PostgreSQL, or when the setting did not take (the transaction is then rolled back).
bool IniziaIstantanea(wxDb& db);
