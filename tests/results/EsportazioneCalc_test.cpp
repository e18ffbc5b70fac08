// End to end: workbooks written by the export are opened by LibreOffice Calc (headless, import
// filter "MS Excel 2003 XML", saved as CSV), and the cell values are compared with the rows the
// database gives for the same statements.
#include "Esportazione.h"

#include "CsvCalc.h"
#include "SorgentiProva.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace risultatitest;
namespace fs = std::filesystem;

// The column names and the rows of a statement as the database gives them, with the control
// characters that a cell shows as blanks.
std::vector<Riga> RigheDelDatabase(wxDb& db, const std::string& sql) {
    std::vector<Riga> righe;
    std::unique_ptr<wxDbColInf[]> colonne;
    short numeroColonne = 0;
    if (!db.ExecSql(sql, &colonne, numeroColonne)) {
        ADD_FAILURE() << "the statement fails: " << sql;
        return righe;
    }
    auto visibile = [](std::string testo) {
        for (char& c : testo) {
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        }
        return testo;
    };
    Riga nomi;
    for (short c = 0; c < numeroColonne; ++c) nomi.push_back(visibile(colonne[c].colName));
    righe.push_back(nomi);
    while (db.GetNext()) {
        Riga riga;
        for (short c = 0; c < numeroColonne; ++c) {
            char valore[kLunghezzaValoreEsportato] = "";
            SQLLEN indicatore = 0;
            db.GetData(static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, valore,
                       kLunghezzaValoreEsportato, &indicatore);
            riga.push_back(indicatore == SQL_NULL_DATA ? "" : visibile(valore));
        }
        righe.push_back(riga);
    }
    return righe;
}

// Opens the workbooks with Calc and saves each as csv/<name>.csv; the command and its output
// when it fails.
::testing::AssertionResult ConvertiConCalc(const std::vector<std::string>& files,
                                           const CartellaDiLavoro& cartella) {
    std::string elenco;
    for (const std::string& file : files) elenco += " '" + file + "'";
    // A profile of its own, so that no other LibreOffice of the machine is joined.
    const std::string profilo = (cartella.percorso() / "profilo").string();
    const std::string comando =
        "timeout 300 soffice --headless --norestore -env:UserInstallation=file://" + profilo +
        " --infilter='MS Excel 2003 XML'"
        " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir csv" +
        elenco + " > soffice.log 2>&1";
    if (std::system(comando.c_str()) != 0) {
        return ::testing::AssertionFailure() << comando << "\n" << LeggiFile("soffice.log");
    }
    return ::testing::AssertionSuccess();
}

TEST(EsportazioneCalc, CalcReadsTheDatabaseRowsFromTheExportedWorkbooks) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    Connessione connessione(Motore::Sqlite, "export");
    ASSERT_NE(connessione.db(), nullptr);

    struct Caso {
        const char* tabella;
        const char* sql;
    };
    const Caso casi[] = {
        {"CITTA", "SELECT \"NOME\", \"NOTE\" FROM \"CITTA\""},
        {"SEGNI", "SELECT \"A&B\", \"<C>\" FROM \"SEGNI\""},
        {"NUMERI",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
         "SELECT i AS \"N\", 'riga ' || i AS \"TESTO\", i * 1.5 AS \"META\" FROM n"},
    };
    std::vector<std::string> file;
    for (const Caso& caso : casi) {
        std::unique_ptr<wxDbColInf[]> colonne;
        const EsitoEsportazione esito =
            EsportaQuery(*connessione.db(), caso.sql, caso.tabella, colonne);
        ASSERT_EQ(esito.stato, EsitoEsportazione::Completata) << caso.tabella;
        EXPECT_TRUE(xlstest::IsWellFormedXml(esito.file));
        file.push_back(esito.file);
    }
    ASSERT_TRUE(ConvertiConCalc(file, cartella));

    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.tabella);
        const fs::path csv = fs::path("csv") / (std::string(caso.tabella) + ".csv");
        ASSERT_TRUE(fs::exists(csv)) << LeggiFile("soffice.log");
        const std::vector<Riga> foglio = SenzaVuoti(LeggiCsv(LeggiFile(csv)));

        std::vector<Riga> attese = RigheDelDatabase(*connessione.db(), caso.sql);
        attese.insert(attese.begin(), Riga{std::string("Esportazione di: ") + caso.tabella});
        EXPECT_EQ(foglio, attese);
    }
}

// A NULL is an empty cell for Calc in every class of column, the integer class included (an
// empty Number cell would read as 0). One workbook from each database, one run of Calc.
TEST(EsportazioneCalc, CalcReadsNullAsAnEmptyCellInEveryClass) {
    CartellaDiLavoro cartella;
    const char* const sql =
        "SELECT \"ORD\", \"I\", \"S\", \"T\", \"N\", \"D\" FROM \"NULLI_TIPI\" ORDER BY \"ORD\"";
    struct Esportazione {
        Motore motore;
        std::string tabella;
        std::vector<Riga> attese;
    };
    std::vector<Esportazione> esportazioni;
    for (const Motore motore : {Motore::Sqlite, Motore::Postgres, Motore::MariaDb}) {
        SCOPED_TRACE(NomeMotore(motore));
        ASSERT_TRUE(ServiziDiProva(motore));
        Connessione connessione(motore, "export");
        ASSERT_NE(connessione.db(), nullptr);
        Esportazione fatta{motore, std::string("NULLI_") + NomeMotore(motore), {}};
        std::unique_ptr<wxDbColInf[]> colonne;
        const EsitoEsportazione esito =
            EsportaQuery(*connessione.db(), sql, fatta.tabella, colonne);
        ASSERT_EQ(esito.stato, EsitoEsportazione::Completata);
        fatta.attese = RigheDelDatabase(*connessione.db(), sql);
        fatta.attese.insert(fatta.attese.begin(), Riga{"Esportazione di: " + fatta.tabella});
        esportazioni.push_back(fatta);
    }
    ASSERT_TRUE(
        ConvertiConCalc({"NULLI_Sqlite.xml", "NULLI_Postgres.xml", "NULLI_MariaDb.xml"}, cartella));

    for (const Esportazione& fatta : esportazioni) {
        SCOPED_TRACE(NomeMotore(fatta.motore));
        const fs::path csv = fs::path("csv") / (fatta.tabella + ".csv");
        ASSERT_TRUE(fs::exists(csv)) << LeggiFile("soffice.log");
        const std::vector<Riga> foglio = SenzaVuoti(LeggiCsv(LeggiFile(csv)));
        ASSERT_EQ(foglio.size(), 4u);
        EXPECT_EQ(foglio.back(), Riga{"2"}) << "the row of NULLs holds only its number";
        EXPECT_EQ(foglio, SenzaVuoti(fatta.attese));
    }
}

}  // namespace
