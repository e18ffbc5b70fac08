#include "SolaLettura.h"

#include <memory>
#include <string>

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

// The first value of the first row of what interroga gives, as the session reads it; empty
// when there is none.
std::string Valore(wxDb& db, const char* interroga) {
    std::unique_ptr<wxDbColInf[]> colonne;
    short numeroColonne = 0;
    if (!db.ExecSql(interroga, &colonne, numeroColonne)) return "";
    char valore[16] = "";
    SQLLEN indicatore = 0;
    const bool letto = db.GetNext() &&
                       db.GetData(1, SQL_C_CHAR, valore, sizeof valore, &indicatore) &&
                       indicatore != SQL_NULL_DATA;
    SQLFreeStmt(db.GetHSTMT(), SQL_CLOSE);
    return letto ? valore : "";
}

bool SqliteSolaLettura(wxDb& db) {
    if (!Esegue(db.GetHSTMT(), "PRAGMA query_only = 1") ||
        Valore(db, "PRAGMA query_only") != "1") {
        return false;
    }
    // The transaction that auto-commit off has opened holds nothing: committing it changes
    // nothing.
    return Riuscita(SQLSetConnectOption(db.GetHDBC(), SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON));
}

bool PostgresSolaLettura(wxDb& db) {
    // A SET is undone with the transaction it ran in: the transaction of this statement alone
    // is committed. The transaction that follows, the export's, is read-only from its start,
    // and so is every one after it, a COMMIT in the statement's text notwithstanding.
    if (!Esegue(db.GetHSTMT(), "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY") ||
        !Riuscita(SQLEndTran(SQL_HANDLE_DBC, db.GetHDBC(), SQL_COMMIT))) {
        db.RollbackTrans();
        return false;
    }
    if (Valore(db, "SHOW transaction_read_only") != "on") {
        db.RollbackTrans();
        return false;
    }
    return true;
}

// MariaDB and MySQL: the session's access mode holds for every transaction that starts after
// it, and a SET is no part of a transaction, so nothing is committed. The transaction open
// now, if any, is rolled back, so that the next one is read-only from its start. MySQL 8 reads
// the setting as transaction_read_only, MariaDB before 11.1 as tx_read_only.
bool MariaDbSolaLettura(wxDb& db) {
    if (!Esegue(db.GetHSTMT(), "SET SESSION TRANSACTION READ ONLY")) {
        db.RollbackTrans();
        return false;
    }
    db.RollbackTrans();
    std::string letta = Valore(db, "SELECT @@session.transaction_read_only");
    if (letta.empty()) letta = Valore(db, "SELECT @@session.tx_read_only");
    db.RollbackTrans();
    return letta == "1";
}

}  // namespace

bool SessioneMariaDb(const wxDb& db) {
    const std::string& dbms = db.GetDatabaseName();
    return dbms == "MariaDB" || dbms == "MySQL";
}

bool ImpostaSolaLettura(wxDb& db) {
    const std::string& dbms = db.GetDatabaseName();
    if (dbms == "SQLite") return SqliteSolaLettura(db);
    if (dbms == "PostgreSQL") return PostgresSolaLettura(db);
    if (SessioneMariaDb(db)) return MariaDbSolaLettura(db);
    return false;
}
