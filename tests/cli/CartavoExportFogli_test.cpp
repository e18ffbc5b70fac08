// Reports of several worksheets in one run of cartavo-export, against the SQLite and PostgreSQL
// data sources of the test services (the rapporto fixture): the worksheets as LibreOffice Calc
// reads them in both formats, with and without the title rows; a failing worksheet that leaves
// no file; several worksheets built on a workbook in one pass; names refused before the run; and
// on PostgreSQL every statement reading the same snapshot while another session commits.
#include "CsvCalc.h"
#include "LeggeCartella.h"
#include "LeggeXlsx.h"
#include "Processo.h"
#include "SorgentiProva.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

std::vector<std::string> Accesso(Motore motore) {
    std::vector<std::string> argomenti{"--dsn", NomeSorgente(motore, "rapporto")};
    if (ConAccesso(motore)) {
        argomenti.insert(argomenti.end(), {"--user", UtenteDiProva(motore)});
    }
    return argomenti;
}

std::map<std::string, std::string> Password(Motore motore) {
    return {{"CARTAVO_PASSWORD", PasswordDiProva(motore)}};
}

const char* const kOrdini = "SELECT \"ID\", \"CLIENTE\", \"IMPORTO\" FROM \"ORDINI\" ORDER BY \"ID\"";
const char* const kTotali =
    "SELECT \"CLIENTE\", SUM(\"IMPORTO\") AS \"TOTALE\" FROM \"ORDINI\" GROUP BY \"CLIENTE\" "
    "ORDER BY \"CLIENTE\"";

// The report of the README: the orders, the customers' table, the totals by customer.
std::vector<std::string> Rapporto() {
    return {"--sheet", "Ordini", "--sql", kOrdini, "--sheet", "Clienti", "--table", "CLIENTI",
            "--sheet", "Totali", "--sql", kTotali};
}

// Each worksheet's rows as the fixture has them, the column names first.
const std::map<std::string, std::vector<Riga>> kFogliAttesi = {
    {"Ordini",
     {{"ID", "CLIENTE", "IMPORTO"},
      {"10", "1", "120"},
      {"11", "2", "80"},
      {"12", "1", "45"},
      {"13", "3", "200"}}},
    {"Clienti", {{"ID", "NOME"}, {"1", "Rossi"}, {"2", "Bianchi"}, {"3", "Verdi"}}},
    {"Totali", {{"CLIENTE", "TOTALE"}, {"1", "165"}, {"2", "80"}, {"3", "200"}}},
};

// Calc opens the workbooks and writes every worksheet of each to a CSV file of its own,
// <name>-<worksheet>.csv in the folder csv, in UTF-8: one Calc for them all.
::testing::AssertionResult ConvertiConCalc(const std::vector<std::string>& file) {
    std::string elenco;
    for (const std::string& f : file) elenco += " '" + f + "'";
    const std::string profilo = (fs::current_path() / "profilo").string();
    const std::string comando =
        "timeout -k 10 300 soffice --headless --norestore -env:UserInstallation=file://" +
        profilo +
        " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,"
        "false,-1' --outdir csv" +
        elenco + " > soffice.log 2>&1";
    if (std::system(comando.c_str()) != 0) {
        return ::testing::AssertionFailure() << comando << "\n" << LeggiFile("soffice.log");
    }
    return ::testing::AssertionSuccess();
}

// The names of the worksheets of a workbook of either format, in order.
std::vector<std::string> NomiFogli(const std::string& file) {
    if (file.size() > 5 && file.compare(file.size() - 5, 5, ".xlsx") == 0) {
        std::vector<std::string> nomi;
        for (const xlsxtest::Foglio& foglio : xlsxtest::LeggeCartella(file).fogli) {
            nomi.push_back(foglio.nome);
        }
        return nomi;
    }
    return LeggeCartella(file).NomiFogli();
}

class CartavoExportFogli : public ::testing::TestWithParam<Motore> {
protected:
    void SetUp() override { ASSERT_TRUE(ServiziDiProva(GetParam())); }

    Esito Esporta(const std::vector<std::string>& argomenti, const std::string& ingresso = "") {
        return Esegue(Piu(Accesso(GetParam()), argomenti), Password(GetParam()), ingresso);
    }

    CartellaDiLavoro cartella_;
};

// Three worksheets in both formats, and the same without the title rows (typed for .xlsx), as
// Calc reads them: sheet order and names, every cell of every row.
TEST_P(CartavoExportFogli, CalcReadsEachWorksheetOfTheReportInBothFormats) {
    struct Cartella {
        std::string file;
        std::vector<std::string> opzioni;
        bool titolo;
    };
    const std::vector<Cartella> cartelle = {
        {"rapporto.xml", {}, true},
        {"rapporto.xlsx", {"--format", "xlsx"}, true},
        {"piatto.xml", {"--no-title"}, false},
        {"piatto.xlsx", {"--format", "xlsx", "--no-title", "--typed"}, false},
    };
    std::vector<std::string> file;
    for (const Cartella& cartella : cartelle) {
        const Esito esito =
            Esporta(Piu(Piu({"--output", cartella.file}, cartella.opzioni), Rapporto()));
        ASSERT_EQ(esito.stato, 0) << cartella.file << ": " << esito.errori;
        EXPECT_EQ(esito.uscita,
                  "Esportate 10 righe in 3 fogli nel file '" + cartella.file + "'\n");
        EXPECT_THAT(NomiFogli(cartella.file), ElementsAre("Ordini", "Clienti", "Totali"))
            << cartella.file;
        file.push_back(cartella.file);
    }
    ASSERT_TRUE(ConvertiConCalc(file));

    for (const Cartella& cartella : cartelle) {
        for (const auto& [foglio, attese] : kFogliAttesi) {
            SCOPED_TRACE(cartella.file + " " + foglio);
            const std::string base = cartella.file.substr(0, cartella.file.find('.'));
            const std::vector<Riga> calc = LeggiCsv(LeggiFile("csv/" + base + "-" + foglio + ".csv"));
            if (cartella.titolo) {
                // A --table worksheet is titled after its table, the others after their name.
                const std::string titolo = foglio == "Clienti" ? "CLIENTI" : foglio;
                std::vector<Riga> righe = SenzaVuoti(calc);
                ASSERT_FALSE(righe.empty());
                EXPECT_THAT(righe[0], ElementsAre("Esportazione di: " + titolo));
                righe.erase(righe.begin());
                EXPECT_THAT(righe, ElementsAreArray(attese));
            } else {
                // Row 1 the column names, row 2 the first row of data: nothing above.
                ASSERT_EQ(calc.size(), attese.size());
                for (std::size_t r = 0; r < attese.size(); ++r) {
                    EXPECT_EQ(calc[r], attese[r]) << "row " << r + 1;
                }
            }
        }
    }
}

// A statement or a fetch that fails in the second worksheet: no workbook, the earlier file of
// the output's name as it was, and the message names the worksheet.
TEST_P(CartavoExportFogli, AFailingSecondWorksheetLeavesNoFileAndNamesIt) {
    const Motore motore = GetParam();
    // SQLite steps through the result, and its third row overflows at the fetch; PostgreSQL
    // (without a cursor) and MariaDB build the whole result when the statement runs, and fail
    // there (MariaDB divides by zero into a NULL: its third row has a subquery of two rows).
    const std::string divisione =
        motore == Motore::Sqlite
            ? "SELECT \"ID\", CASE WHEN \"ID\" = 3 THEN abs(-9223372036854775807 - 1) ELSE "
              "\"ID\" END AS \"X\" FROM \"CLIENTI\""
        : motore == Motore::MariaDb
            ? "SELECT \"ID\", CASE WHEN \"ID\" = 3 THEN (SELECT 1 UNION SELECT 2) ELSE \"ID\" "
              "END AS \"X\" FROM \"CLIENTI\""
            : "SELECT \"ID\", 10 / (3 - \"ID\") AS \"X\" FROM \"CLIENTI\"";
    struct Caso {
        const char* cosa;
        std::string sql;
        int stato;
        std::string messaggio;
    };
    const Caso casi[] = {
        {"a statement that fails", "SELECT nulla FROM nessuna", 3,
         motore == Motore::Sqlite
             ? "cartavo-export: errore nella query del foglio 'Clienti': no such table: "
               "nessuna: il file '"
         : motore == Motore::MariaDb
             ? "cartavo-export: errore nella query del foglio 'Clienti': Table "
               "'rapporto.nessuna' doesn't exist: il file '"
             : "cartavo-export: errore nella query del foglio 'Clienti': relation \"nessuna\" "
               "does not exist: il file '"},
        {"a row that cannot be fetched", divisione, motore == Motore::Sqlite ? 4 : 3,
         motore == Motore::Sqlite
             ? "cartavo-export: errore nella lettura dei dati del foglio 'Clienti': integer "
               "overflow: esportazione interrotta dopo 6 righe: il file '"
         : motore == Motore::MariaDb
             ? "cartavo-export: errore nella query del foglio 'Clienti': Subquery returns more "
               "than 1 row: il file '"
             : "cartavo-export: errore nella query del foglio 'Clienti': division by zero: il "
               "file '"},
    };
    for (const Caso& caso : casi) {
        for (const std::string formato : {"xml", "xlsx"}) {
            SCOPED_TRACE(std::string(caso.cosa) + ", " + formato);
            CartellaDiLavoro cartella;
            const std::string output = "rapporto." + formato;
            Scrive(output, "il file di prima");
            const Esito esito = Esporta({"--output", output, "--format", formato, "--sheet",
                                         "Ordini", "--sql", kOrdini, "--sheet", "Clienti",
                                         "--sql", caso.sql, "--sheet", "Totali", "--sql", kTotali});
            EXPECT_EQ(esito.stato, caso.stato) << esito.errori;
            EXPECT_THAT(esito.errori, HasSubstr(caso.messaggio + output + "' non e' stato scritto"));
            EXPECT_EQ(esito.uscita, "");
            EXPECT_EQ(File(), std::vector<std::string>{output});
            EXPECT_EQ(LeggiFile(output), "il file di prima");
        }
    }
}

// Built on a workbook with two worksheets: the one of an earlier name takes the place of it
// and its continuation, the new one joins, the others stay; on itself, in one pass.
TEST_P(CartavoExportFogli, IntoAWorkbookReplacesAndAddsSeveralWorksheetsInOnePass) {
    Esito esito = Esporta({"--output", "base.xml", "--rows-per-sheet", "6", "--sheet", "Vecchio",
                           "--sql", "SELECT \"NOME\" FROM \"CLIENTI\" ORDER BY \"ID\"",
                           "--sheet", "Ordini", "--sql", kOrdini});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    ASSERT_THAT(LeggeCartella("base.xml").NomiFogli(),
                ElementsAre("Vecchio", "Ordini", "Ordini (2)"));

    esito = Esporta({"--into", "base.xml", "--sheet", "Ordini", "--sql",
                     "SELECT \"ID\" FROM \"ORDINI\" WHERE \"IMPORTO\" > 100 ORDER BY \"ID\"",
                     "--sheet", "Nuovo", "--table", "CLIENTI"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.uscita, "Esportate 5 righe in 2 fogli nel file 'base.xml'\n");
    const CartellaLetta letta = LeggeCartella("base.xml");
    ASSERT_TRUE(letta.benFormata) << letta.errore;
    ASSERT_THAT(letta.NomiFogli(), ElementsAre("Vecchio", "Ordini", "Nuovo"));
    EXPECT_THAT(letta.fogli[0].righe.back(), ElementsAre("Verdi"));
    EXPECT_EQ(letta.fogli[0].righe.size(), 6u);
    EXPECT_THAT(letta.fogli[1].righe[0], ElementsAre("Esportazione di: Ordini"));
    EXPECT_THAT(letta.fogli[1].righe[2], ElementsAre("ID"));
    EXPECT_THAT(letta.fogli[1].righe[3], ElementsAre("10"));
    EXPECT_THAT(letta.fogli[1].righe[4], ElementsAre("13"));
    EXPECT_EQ(letta.fogli[1].righe.size(), 5u);
    EXPECT_THAT(letta.fogli[2].righe[0], ElementsAre("Esportazione di: CLIENTI"));
    EXPECT_THAT(letta.fogli[2].righe.back(), ElementsAre("3", "Verdi"));
    EXPECT_EQ(std::count(letta.stili.begin(), letta.stili.end(), "bold"), 1);
    EXPECT_EQ(File(), std::vector<std::string>{"base.xml"});
}

INSTANTIATE_TEST_SUITE_P(Riga, CartavoExportFogli,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres, Motore::MariaDb),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

// Names that two worksheets of the run would share are a usage error found before the
// connection: the data source does not exist, and the status is still 1.
TEST(CartavoExportFogliNomi, DuplicateOrCollidingNamesAreRefusedBeforeTheRun) {
    CartellaDiLavoro cartella;
    struct Caso {
        const char* cosa;
        std::vector<std::string> fogli;
        const char* messaggio;
    };
    const Caso casi[] = {
        {"the same name", {"Ordini", "ordini"}, "il foglio 'ordini' compare due volte"},
        {"a continuation's name", {"Ordini", "Ordini (2)"},
         "il nome del foglio 'Ordini (2)' e' quello di un seguito del foglio 'Ordini'"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        std::vector<std::string> argomenti{"--dsn", "CartavoNessuna", "--output", "r.xml"};
        for (const std::string& foglio : caso.fogli) {
            argomenti = Piu(argomenti, {"--sheet", foglio, "--sql", "SELECT 1 AS \"A\""});
        }
        const Esito esito = Esegue(argomenti);
        EXPECT_EQ(esito.stato, 1) << esito.errori;
        EXPECT_THAT(esito.errori, HasSubstr(std::string("cartavo-export: ") + caso.messaggio));
        EXPECT_EQ(esito.uscita, "");
        EXPECT_TRUE(File().empty());
    }
}

// ---------------------------------------------------------------------------------------------
// One snapshot

// The first value of a statement's first row, on the test's own connection.
std::string Valore(wxDb& db, const std::string& sql) {
    std::unique_ptr<wxDbColInf[]> colonne;
    short numeroColonne = 0;
    if (!db.ExecSql(sql, &colonne, numeroColonne)) {
        ADD_FAILURE() << "the statement fails: " << sql;
        return "";
    }
    char valore[64] = "";
    SQLLEN indicatore = 0;
    if (!db.GetNext() || !db.GetData(1, SQL_C_CHAR, valore, sizeof valore, &indicatore)) {
        ADD_FAILURE() << "no value: " << sql;
    }
    SQLFreeStmt(db.GetHSTMT(), SQL_CLOSE);
    return indicatore == SQL_NULL_DATA ? "" : valore;
}

bool Esegue(wxDb& db, const std::string& sql) {
    SQLFreeStmt(db.GetHSTMT(), SQL_CLOSE);
    const SQLRETURN rc = SQLExecDirect(
        db.GetHSTMT(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    SQLFreeStmt(db.GetHSTMT(), SQL_CLOSE);
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA;
}

bool Conferma(wxDb& db) {
    return SQLEndTran(SQL_HANDLE_DBC, db.GetHDBC(), SQL_COMMIT) == SQL_SUCCESS;
}

// The first worksheet's statement waits for an advisory lock that the test holds; meanwhile the
// test commits a row into the table that the second worksheet reads, and then lets it go on.
// The second worksheet holds the rows of the state before the commit, as the first one does.
TEST(CartavoExportFogliPostgres, EveryWorksheetReadsTheSnapshotOfTheRunsStart) {
    ASSERT_TRUE(ServiziDiProva(Motore::Postgres));
    CartellaDiLavoro cartella;
    Connessione altra(Motore::Postgres, "rapporto");
    ASSERT_NE(altra.db(), nullptr);
    wxDb& db = *altra.db();
    ASSERT_TRUE(Esegue(db, "DELETE FROM \"ARRIVI\" WHERE \"ID\" <> 1"));
    ASSERT_TRUE(Conferma(db));
    ASSERT_EQ(Valore(db, "SELECT 1 FROM (SELECT pg_advisory_lock(4242)) AS l"), "1");
    ASSERT_TRUE(Conferma(db));

    Processo processo(
        Piu(Accesso(Motore::Postgres),
            {"--output", "arrivi.xml", "--sheet", "Prima", "--sql",
             "SELECT count(*) AS \"N\" FROM \"ARRIVI\", "
             "(SELECT pg_advisory_xact_lock_shared(4242)) AS attesa",
             "--sheet", "Dopo", "--sql", "SELECT \"ID\" FROM \"ARRIVI\" ORDER BY \"ID\""}),
        Password(Motore::Postgres));
    ASSERT_GT(processo.pid(), 0);
    // The export's session waits for the lock.
    const auto attende = [&db] {
        const std::string attese =
            Valore(db, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted");
        SQLEndTran(SQL_HANDLE_DBC, db.GetHDBC(), SQL_ROLLBACK);
        return attese == "1";
    };
    ASSERT_TRUE(processo.AttendeChe([&attende](const std::string&) { return attende(); }));
    ASSERT_TRUE(Esegue(db, "INSERT INTO \"ARRIVI\" VALUES (2)"));
    ASSERT_TRUE(Conferma(db));
    ASSERT_EQ(Valore(db, "SELECT pg_advisory_unlock(4242)::text"), "true");
    ASSERT_TRUE(Conferma(db));
    const Esito esito = processo.Attende();

    ASSERT_EQ(esito.stato, 0) << esito.errori;
    const CartellaLetta letta = LeggeCartella("arrivi.xml");
    ASSERT_TRUE(letta.benFormata) << letta.errore;
    ASSERT_THAT(letta.NomiFogli(), ElementsAre("Prima", "Dopo"));
    EXPECT_THAT(letta.fogli[0].righe.back(), ElementsAre("1"));
    EXPECT_THAT(letta.fogli[1].righe.back(), ElementsAre("1"));
    EXPECT_EQ(letta.fogli[1].righe.size(), 4u) << "the row committed meanwhile is there";
    // The row was committed: a run after it sees it.
    EXPECT_EQ(Valore(db, "SELECT count(*) FROM \"ARRIVI\""), "2");
    EXPECT_TRUE(Esegue(db, "DELETE FROM \"ARRIVI\" WHERE \"ID\" <> 1"));
    EXPECT_TRUE(Conferma(db));
}

// The same on MariaDB, with a named lock of the server: the run's snapshot is taken when its
// read-only transaction starts, before the first worksheet's statement waits.
TEST(CartavoExportFogliMariaDb, EveryWorksheetReadsTheSnapshotOfTheRunsStart) {
    ASSERT_TRUE(ServiziDiProva(Motore::MariaDb));
    CartellaDiLavoro cartella;
    Connessione altra(Motore::MariaDb, "rapporto");
    ASSERT_NE(altra.db(), nullptr);
    wxDb& db = *altra.db();
    ASSERT_TRUE(Esegue(db, "DELETE FROM \"ARRIVI\" WHERE \"ID\" <> 1"));
    ASSERT_TRUE(Conferma(db));
    ASSERT_EQ(Valore(db, "SELECT GET_LOCK('cartavo_arrivi', 10)"), "1");

    Processo processo(
        Piu(Accesso(Motore::MariaDb),
            {"--output", "arrivi.xml", "--sheet", "Prima", "--sql",
             "SELECT count(*) AS \"N\" FROM \"ARRIVI\", "
             "(SELECT GET_LOCK('cartavo_arrivi', 60) AS l) AS attesa",
             "--sheet", "Dopo", "--sql", "SELECT \"ID\" FROM \"ARRIVI\" ORDER BY \"ID\""}),
        Password(Motore::MariaDb));
    ASSERT_GT(processo.pid(), 0);
    // The export's session waits for the lock.
    const auto attende = [&db] {
        const std::string attese = Valore(
            db, "SELECT count(*) FROM information_schema.processlist WHERE state = 'User lock'");
        SQLEndTran(SQL_HANDLE_DBC, db.GetHDBC(), SQL_ROLLBACK);
        return attese == "1";
    };
    ASSERT_TRUE(processo.AttendeChe([&attende](const std::string&) { return attende(); }));
    ASSERT_TRUE(Esegue(db, "INSERT INTO \"ARRIVI\" VALUES (2)"));
    ASSERT_TRUE(Conferma(db));
    ASSERT_EQ(Valore(db, "SELECT RELEASE_LOCK('cartavo_arrivi')"), "1");
    const Esito esito = processo.Attende();

    ASSERT_EQ(esito.stato, 0) << esito.errori;
    const CartellaLetta letta = LeggeCartella("arrivi.xml");
    ASSERT_TRUE(letta.benFormata) << letta.errore;
    ASSERT_THAT(letta.NomiFogli(), ElementsAre("Prima", "Dopo"));
    EXPECT_THAT(letta.fogli[0].righe.back(), ElementsAre("1"));
    EXPECT_THAT(letta.fogli[1].righe.back(), ElementsAre("1"));
    EXPECT_EQ(letta.fogli[1].righe.size(), 4u) << "the row committed meanwhile is there";
    SQLEndTran(SQL_HANDLE_DBC, db.GetHDBC(), SQL_ROLLBACK);
    EXPECT_EQ(Valore(db, "SELECT count(*) FROM \"ARRIVI\""), "2");
    EXPECT_TRUE(Esegue(db, "DELETE FROM \"ARRIVI\" WHERE \"ID\" <> 1"));
    EXPECT_TRUE(Conferma(db));
}

// SQLite in WAL mode: the first worksheet is a long result that also reads ARRIVI; while it is
// being written the test commits a row into ARRIVI, and the second worksheet does not hold it.
TEST(CartavoExportFogliSqlite, EveryWorksheetReadsTheSnapshotOfTheRunsStart) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    Connessione altra(Motore::Sqlite, "rapporto");
    ASSERT_NE(altra.db(), nullptr);
    wxDb& db = *altra.db();
    ASSERT_EQ(Valore(db, "PRAGMA journal_mode"), "wal");
    ASSERT_TRUE(Esegue(db, "DELETE FROM \"ARRIVI\" WHERE \"ID\" <> 1"));
    ASSERT_TRUE(Conferma(db));

    Processo processo(
        Piu(Accesso(Motore::Sqlite),
            {"--output", "arrivi.xml", "--rows-per-sheet", "1000000", "--sheet", "Prima",
             "--sql",
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
             "SELECT i AS \"N\", a.c AS \"ARRIVI\" FROM n, "
             "(SELECT count(*) AS c FROM \"ARRIVI\") AS a",
             "--sheet", "Dopo", "--sql", "SELECT \"ID\" FROM \"ARRIVI\" ORDER BY \"ID\""}),
        {});
    ASSERT_GT(processo.pid(), 0);
    // Mid-export of the first worksheet: the workbook's temporary file has grown.
    const auto scrive = [] {
        for (const auto& voce : fs::directory_iterator(".")) {
            std::error_code ignorato;
            if (fs::file_size(voce.path(), ignorato) > 10000) return true;
        }
        return false;
    };
    ASSERT_TRUE(processo.AttendeChe([&scrive](const std::string&) { return scrive(); }));
    ASSERT_TRUE(Esegue(db, "INSERT INTO \"ARRIVI\" VALUES (2)"));
    ASSERT_TRUE(Conferma(db));
    const Esito esito = processo.Attende();

    ASSERT_EQ(esito.stato, 0) << esito.errori;
    const CartellaLetta letta = LeggeCartella("arrivi.xml");
    ASSERT_TRUE(letta.benFormata) << letta.errore;
    ASSERT_THAT(letta.NomiFogli(), ElementsAre("Prima", "Dopo"));
    EXPECT_THAT(letta.fogli[0].righe.back(), ElementsAre("50000", "1"));
    EXPECT_THAT(letta.fogli[1].righe.back(), ElementsAre("1"));
    EXPECT_EQ(letta.fogli[1].righe.size(), 4u) << "the row committed meanwhile is there";
    EXPECT_EQ(Valore(db, "SELECT count(*) FROM \"ARRIVI\""), "2");
    EXPECT_TRUE(Esegue(db, "DELETE FROM \"ARRIVI\" WHERE \"ID\" <> 1"));
    EXPECT_TRUE(Conferma(db));
}

}  // namespace
