#include "SolaLettura.h"

#include <cstring>
#include <memory>

namespace {

bool Riuscita(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

bool Esegue(SQLHSTMT hstmt, const char* istruzione) {
    SQLFreeStmt(hstmt, SQL_CLOSE);
    const bool eseguita = Riuscita(SQLExecDirect(
        hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(istruzione)), SQL_NTS));
    SQLFreeStmt(hstmt, SQL_CLOSE);
    return eseguita;
}

// The pragma's value as the session reads it back.
bool SoloLetturaAttiva(wxDb& db) {
    std::unique_ptr<wxDbColInf[]> colonne;
    short numeroColonne = 0;
    if (!db.ExecSql("PRAGMA query_only", &colonne, numeroColonne)) return false;
    char valore[16] = "";
    SQLLEN indicatore = 0;
    const bool letto = db.GetNext() &&
                       db.GetData(1, SQL_C_CHAR, valore, sizeof valore, &indicatore) &&
                       indicatore != SQL_NULL_DATA;
    SQLFreeStmt(db.GetHSTMT(), SQL_CLOSE);
    return letto && std::strcmp(valore, "1") == 0;
}

}  // namespace

bool ImpostaSolaLettura(wxDb& db) {
    if (db.GetDatabaseName() != "SQLite") return false;
    if (!Esegue(db.GetHSTMT(), "PRAGMA query_only = 1") || !SoloLetturaAttiva(db)) return false;
    // The transaction that auto-commit off has opened holds nothing: committing it changes
    // nothing.
    return Riuscita(SQLSetConnectOption(db.GetHDBC(), SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON));
}
