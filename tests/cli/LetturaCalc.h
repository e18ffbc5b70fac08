// What LibreOffice Calc reads from the workbooks a test wrote, and what the database holds: one
// soffice call converts several files; the rows of a statement as the export fetches them.
#pragma once

#include "CsvCalc.h"
#include "SorgentiProva.h"

#include "Esportazione.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace clitest {

// Calc opens the workbooks and converts each to the format, into the folder verso, with a
// profile of its own in the working directory.
inline ::testing::AssertionResult ConvertiConCalc(const std::vector<std::string>& file,
                                                  const std::string& formato,
                                                  const std::string& verso) {
    std::string elenco;
    for (const std::string& f : file) elenco += " '" + f + "'";
    const std::string profilo = (std::filesystem::current_path() / "profilo").string();
    const std::string comando =
        "timeout -k 10 300 soffice --headless --norestore -env:UserInstallation=file://" +
        profilo + " --convert-to '" + formato + "' --outdir '" + verso + "'" + elenco +
        " > soffice.log 2>&1";
    if (std::system(comando.c_str()) != 0) {
        return ::testing::AssertionFailure() << comando << "\n"
                                             << risultatitest::LeggiFile("soffice.log");
    }
    return ::testing::AssertionSuccess();
}

// Every worksheet to a CSV file of its own, <name>-<worksheet>.csv, in UTF-8.
inline constexpr const char* kCsvTuttiIFogli =
    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1";

// The rows of a statement on a fixture's data source with their whole values, as the export
// fetches them, with the column names first.
inline std::vector<risultatitest::Riga> RigheDelDatabase(risultatitest::Motore motore,
                                                         const std::string& sql,
                                                         const std::string& fixture = "export") {
    using risultatitest::Riga;
    std::vector<Riga> righe;
    risultatitest::Connessione connessione(motore, fixture);
    wxDb* db = connessione.db();
    if (!db) {
        ADD_FAILURE() << "no connection";
        return righe;
    }
    std::unique_ptr<wxDbColInf[]> colonne;
    short numeroColonne = 0;
    if (!db->ExecSql(sql, &colonne, numeroColonne)) {
        ADD_FAILURE() << "the statement fails: " << sql;
        return righe;
    }
    Riga nomi;
    for (short c = 0; c < numeroColonne; ++c) nomi.push_back(colonne[c].colName);
    righe.push_back(nomi);
    while (db->GetNext()) {
        Riga riga;
        for (short c = 0; c < numeroColonne; ++c) {
            // Part after part, as long as the driver says the value was cut.
            std::string intero;
            for (;;) {
                char valore[kLunghezzaValoreEsportato] = "";
                SQLLEN indicatore = 0;
                const bool letto =
                    db->GetData(static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, valore,
                                kLunghezzaValoreEsportato, &indicatore);
                if (indicatore != SQL_NULL_DATA) intero += valore;
                if (letto || !db->DataTruncated()) break;
            }
            riga.push_back(intero);
        }
        righe.push_back(riga);
    }
    db->RollbackTrans();
    return righe;
}

}  // namespace clitest
