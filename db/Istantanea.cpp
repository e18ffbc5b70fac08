#include "Istantanea.h"

#include "SolaLettura.h"

#include <cstring>
#include <memory>

namespace {

// The first value of the first row of the statement's result, as text.
bool PrimoValore(wxDb& db, const char* istruzione, char* valore, SQLLEN dimensione) {
    std::unique_ptr<wxDbColInf[]> colonne;
    short numeroColonne = 0;
    if (!db.ExecSql(istruzione, &colonne, numeroColonne)) return false;
    SQLLEN indicatore = 0;
    const bool letto = db.GetNext() &&
                       db.GetData(1, SQL_C_CHAR, valore, dimensione, &indicatore) &&
                       indicatore != SQL_NULL_DATA;
    SQLFreeStmt(db.GetHSTMT(), SQL_CLOSE);
    return letto;
}

bool Esegue(SQLHSTMT hstmt, const char* istruzione) {
    SQLFreeStmt(hstmt, SQL_CLOSE);
    const SQLRETURN rc = SQLExecDirect(
        hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(istruzione)), SQL_NTS);
    SQLFreeStmt(hstmt, SQL_CLOSE);
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// SQLite: one read transaction. With auto-commit off the driver's own transaction already
// lasts until the rollback.
bool LetturaUnica(wxDb& db) {
    SQLULEN autoCommit = SQL_AUTOCOMMIT_OFF;
    if (SQLGetConnectAttr(db.GetHDBC(), SQL_ATTR_AUTOCOMMIT, &autoCommit, 0, nullptr) !=
        SQL_SUCCESS) {
        return false;
    }
    return autoCommit == SQL_AUTOCOMMIT_OFF || Esegue(db.GetHSTMT(), "BEGIN");
}

// The value of the first of the session's variables that the server has, as text; MySQL 8 and
// MariaDB from 11.1 name them transaction_*, earlier MariaDB tx_*.
bool Variabile(wxDb& db, const char* nuova, const char* vecchia, char* valore, SQLLEN dimensione) {
    return PrimoValore(db, nuova, valore, dimensione) ||
           PrimoValore(db, vecchia, valore, dimensione);
}

// MariaDB and MySQL: REPEATABLE READ for the session (at READ COMMITTED a transaction takes no
// snapshot of its own), then a read-only transaction that takes its snapshot at once. The
// level is read back; the transaction is the one that START TRANSACTION opened, which the
// rollback at the end of the run ends.
bool IstantaneaMariaDb(wxDb& db) {
    char livello[32] = "";
    if (!Esegue(db.GetHSTMT(), "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ") ||
        !Variabile(db, "SELECT @@session.transaction_isolation", "SELECT @@session.tx_isolation",
                   livello, sizeof livello) ||
        std::strcmp(livello, "REPEATABLE-READ") != 0) {
        return false;
    }
    db.RollbackTrans();
    return Esegue(db.GetHSTMT(), "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
}

}  // namespace

bool IniziaIstantanea(wxDb& db) {
    if (db.GetDatabaseName() == "SQLite") return LetturaUnica(db);
    if (SessioneMariaDb(db)) {
        db.RollbackTrans();
        const bool iniziata = IstantaneaMariaDb(db);
        if (!iniziata) db.RollbackTrans();
        return iniziata;
    }
    if (db.GetDatabaseName() != "PostgreSQL") return false;
    db.RollbackTrans();
    // The first statement of the transaction the driver opens; the snapshot is taken by the
    // first statement after it, the read-back below.
    char livello[32] = "";
    char solaLettura[8] = "";
    const bool impostata =
        Esegue(db.GetHSTMT(), "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY") &&
        PrimoValore(db, "SHOW transaction_isolation", livello, sizeof livello) &&
        std::strcmp(livello, "repeatable read") == 0 &&
        PrimoValore(db, "SHOW transaction_read_only", solaLettura, sizeof solaLettura) &&
        std::strcmp(solaLettura, "on") == 0;
    if (!impostata) db.RollbackTrans();
    return impostata;
}
