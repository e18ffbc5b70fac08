// One consistent view of the database for every statement of a run.
//
// A report of several statements reads the same committed state of the database in each of
// them, whatever other sessions commit meanwhile, where the DBMS can give that to a session:
// - PostgreSQL, through one read-only transaction at REPEATABLE READ, whose snapshot is taken
//   by its first statement and held until the rollback that ends every run. The connection
//   must be in manual-commit mode (the default of wxDb): the transaction is the driver's own,
//   opened before the first statement after a rollback.
// - SQLite, through one read transaction over every statement. In auto-commit mode (the
//   read-only session of SolaLettura.h, where the driver steps through a result) the driver
//   opens none, so an explicit BEGIN does, and the driver still steps: the memory stays flat.
//   The transaction ends when the connection closes. In WAL mode the statements read one
//   snapshot while writers go on; in the default rollback-journal mode the read lock held from
//   the first statement to the end keeps any writer from committing meanwhile.
// - MariaDB and MySQL, through one read-only transaction at REPEATABLE READ whose snapshot is
//   taken when it starts ("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"), held until
//   the rollback that ends every run. Tables of an engine without transactions (MyISAM, ARIA)
//   are read as they are at each statement.
#pragma once

#include "wxDb.h"

// PostgreSQL: rolls back what the connection has open and makes its next transaction the
// read-only, REPEATABLE READ one, checked by reading the level back within it. MariaDB and
// MySQL: rolls back, sets the session's level to REPEATABLE READ, checked by reading it back,
// and starts the read-only transaction with its snapshot. SQLite: in auto-commit mode, BEGIN. True when the statements that follow, up to the end of the run,
// share one snapshot; false for any other DBMS, or when the setting did not take (on PostgreSQL,
// MariaDB and MySQL the transaction is then rolled back).
bool IniziaIstantanea(wxDb& db);
