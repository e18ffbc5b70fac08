/*
 * Fills a caller's vector with ODBC data sources or with a connection's tables, emptying it first.
 * Listing the sources needs no connection: it opens an ODBC environment of its own and frees it
 * before returning.
 */
#include "Elenchi.h"

#include <cstring>

namespace {

bool Riuscita(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

}  // namespace

bool ElencaOriginiDati(std::vector<OrigineDati>& origini) {
    origini.clear();
    SQLHENV ambiente = SQL_NULL_HENV;
    if (!Riuscita(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &ambiente))) return false;
    // The version must be declared before the environment is used, or SQLDataSources fails with a
    // function sequence error.
    SQLSetEnvAttr(ambiente, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                  0);
    bool riuscito = true;
    // Each starting direction also limits the SQL_FETCH_NEXT calls after it to its own kind, hence
    // two passes.
    for (const SQLUSMALLINT primo : {SQL_FETCH_FIRST_USER, SQL_FETCH_FIRST_SYSTEM}) {
        SQLUSMALLINT direzione = primo;
        for (;;) {
            SQLCHAR nome[SQL_MAX_DSN_LENGTH * 4 + 1] = "";
            SQLCHAR driver[1024] = "";
            SQLSMALLINT lunghezzaNome = 0;
            SQLSMALLINT lunghezzaDriver = 0;
            const SQLRETURN rc = SQLDataSources(ambiente, direzione, nome, sizeof nome,
                                                &lunghezzaNome, driver, sizeof driver,
                                                &lunghezzaDriver);
            if (rc == SQL_NO_DATA) break;
            // A failure ends only this pass: entries already gathered stay in the vector although
            // the result is false.
            if (!Riuscita(rc)) {
                riuscito = false;
                break;
            }
            OrigineDati origine;
            origine.nome = reinterpret_cast<const char*>(nome);
            origine.driver = reinterpret_cast<const char*>(driver);
            origine.diSistema = primo == SQL_FETCH_FIRST_SYSTEM;
            origini.push_back(origine);
            direzione = SQL_FETCH_NEXT;
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, ambiente);
    return riuscito;
}

bool ElencaTabelle(wxDb& db, std::vector<std::string>& tabelle) {
    tabelle.clear();
    const std::unique_ptr<wxDbInf> catalogo = db.GetCatalog(nullptr);
    if (!catalogo) return false;
    for (int32_t i = 0; i < catalogo->numTables; ++i) {
        const wxDbTableInf& tabella = catalogo->pTableInf[i];
        // The exact match leaves out views and system tables, which ODBC reports under other
        // types.
        if (std::strcmp(tabella.tableType, "TABLE") == 0) tabelle.emplace_back(tabella.tableName);
    }
    return true;
}
