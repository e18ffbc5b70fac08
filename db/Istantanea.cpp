#include "Istantanea.h"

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

}  // namespace

bool IniziaIstantanea(wxDb& db) {
    if (db.GetDatabaseName() == "SQLite") return LetturaUnica(db);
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
