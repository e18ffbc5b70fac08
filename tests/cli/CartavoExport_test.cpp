// cartavo-export run as a child process against the SQLite and PostgreSQL data sources of the
// test services: statements from the command line and from standard input, worksheets split by
// size, exports built on an earlier workbook, every exit status with the files it leaves, the
// signals, the password, and the progress line.
#include "LeggeCartella.h"
#include "Processo.h"
#include "SorgentiProva.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The login of a data source: --dsn and --user on the command line, the password in the
// environment (the SQLite driver takes none).
std::vector<std::string> Accesso(Motore motore, const std::string& fixture) {
    std::vector<std::string> argomenti{"--dsn", NomeSorgente(motore, fixture)};
    if (ConAccesso(motore)) {
        argomenti.insert(argomenti.end(), {"--user", UtenteDiProva(motore)});
    }
    return argomenti;
}

// The export's tables, through the data source that reads large results as the README
// recommends: PostgreSQL through a cursor (the SQLite data sources step through results).
std::string Esportazione(Motore motore) {
    return motore == Motore::Postgres ? "export_cursor" : "export";
}

std::map<std::string, std::string> Password(Motore motore) {
    return {{"CARTAVO_PASSWORD", PasswordDiProva(motore)}};
}

// A result of n rows, made by the database as they are read: N is 1 to n, TESTO "riga N".
// (PostgreSQL's generate_series in FROM would make all rows before the first one comes.)
std::string Numeri(Motore motore, int64_t n) {
    const std::string fino = std::to_string(n);
    switch (motore) {
    case Motore::Sqlite:
        return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               fino + ") SELECT i AS \"N\", 'riga ' || i AS \"TESTO\" FROM n";
    case Motore::MariaDb:
        return "SELECT seq AS \"N\", concat('riga ', seq) AS \"TESTO\" FROM seq_1_to_" + fino;
    default:
        return "SELECT i AS \"N\", 'riga ' || i AS \"TESTO\" FROM (SELECT generate_series(1, " +
               fino + ") AS i) AS g";
    }
}

// Rows enough for a run to be stopped in the middle of its export. Debian 12's MariaDB driver
// keeps a whole result in the client before the first row is read: fewer of them there.
int64_t RigheLunghe(Motore motore) {
    return motore == Motore::MariaDb ? 2000000 : 20000000;
}

// The files of the folder, by name.
class CartavoExport : public ::testing::TestWithParam<Motore> {
protected:
    void SetUp() override { ASSERT_TRUE(ServiziDiProva(GetParam())); }

    Esito Esporta(const std::vector<std::string>& argomenti, const std::string& ingresso = "") {
        return Esegue(Piu(Accesso(GetParam(), Esportazione(GetParam())), argomenti),
                      Password(GetParam()), ingresso);
    }

    CartellaDiLavoro cartella_;
};

TEST_P(CartavoExport, TheStatementFromStandardInputWritesWhatTheCommandLineOneDoes) {
    const std::string sql = "SELECT \"ID\", \"NAME\" FROM \"NULLI\" ORDER BY \"ORD\"";
    const Esito riga = Esporta({"--sql", sql, "--output", "riga.xml"});
    ASSERT_EQ(riga.stato, 0) << riga.errori;
    fs::create_directory("ingresso");
    const Esito ingresso =
        Esporta({"--sql-file", "-", "--output", "ingresso/riga.xml"}, sql + "\n");
    ASSERT_EQ(ingresso.stato, 0) << ingresso.errori;
    EXPECT_EQ(ingresso.uscita, "Esportate 2 righe in 1 foglio nel file 'ingresso/riga.xml'\n");
    EXPECT_EQ(ingresso.errori, "");

    const std::string cartella = LeggiFile("riga.xml");
    EXPECT_EQ(xlstest::MaskCreated(LeggiFile("ingresso/riga.xml")), xlstest::MaskCreated(cartella));
    // The title is the output's name without ".xml".
    EXPECT_THAT(cartella, HasSubstr("<Data ss:Type=\"String\">Esportazione di: riga</Data>"));
    EXPECT_THAT(cartella, HasSubstr("x:Data=\"Esportazione di: riga\""));
    EXPECT_THAT(cartella, HasSubstr("<Worksheet ss:Name=\"Query\" >"));
    EXPECT_TRUE(xlstest::IsWellFormedXml("riga.xml"));
    EXPECT_EQ(File(), (std::vector<std::string>{"ingresso", "riga.xml"}));
}

TEST_P(CartavoExport, AHundredAndFiftyThousandRowsFillThreeWorksheetsOfTheDefaultSize) {
    const Esito esito = Esporta({"--sql", Numeri(GetParam(), 150000), "--output", "grande.xml"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.uscita, "Esportate 150000 righe in 3 fogli nel file 'grande.xml'\n");

    const CartellaLetta cartella = LeggeCartella("grande.xml");
    ASSERT_TRUE(cartella.benFormata) << cartella.errore;
    ASSERT_THAT(cartella.NomiFogli(), ElementsAre("Query", "Query (2)", "Query (3)"));
    // 65536 rows a worksheet: title, blank row, column names, 65533 result rows.
    const int64_t primi[] = {1, 65534, 131067};
    const std::size_t righe[] = {65536, 65536, 3 + 150000 - 2 * 65533};
    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(cartella.fogli[f].nome);
        const FoglioLetto& foglio = cartella.fogli[f];
        ASSERT_EQ(foglio.righe.size(), righe[f]);
        EXPECT_EQ(foglio.elementiRiga, righe[f] - 1);  // the blank row has no element
        EXPECT_THAT(foglio.righe[0], ElementsAre("Esportazione di: grande"));
        EXPECT_TRUE(foglio.righe[1].empty());
        EXPECT_THAT(foglio.righe[2], ElementsAre("N", "TESTO"));
        const std::string primo = std::to_string(primi[f]);
        EXPECT_THAT(foglio.righe[3], ElementsAre(primo, "riga " + primo));
    }
    EXPECT_THAT(cartella.fogli[2].righe.back(), ElementsAre("150000", "riga 150000"));
}

TEST_P(CartavoExport, IntoAWorkbookItWroteReplacesItsWorksheetsAndAddsOthers) {
    // Vendite, split in two by the size of its worksheets.
    Esito esito = Esporta({"--sql", Numeri(GetParam(), 6), "--output", "base.xml", "--sheet",
                           "Vendite", "--rows-per-sheet", "7"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    ASSERT_THAT(LeggeCartella("base.xml").NomiFogli(), ElementsAre("Vendite", "Vendite (2)"));
    const std::string base = LeggiFile("base.xml");

    // Built on it into another file: the new Vendite takes the place of both, base.xml stays.
    esito = Esporta({"--sql", Numeri(GetParam(), 2), "--into", "base.xml", "--output",
                     "nuovo.xml", "--sheet", "Vendite"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.uscita, "Esportate 2 righe in 1 foglio nel file 'nuovo.xml'\n");
    EXPECT_EQ(LeggiFile("base.xml"), base);
    CartellaLetta nuovo = LeggeCartella("nuovo.xml");
    ASSERT_TRUE(nuovo.benFormata) << nuovo.errore;
    ASSERT_THAT(nuovo.NomiFogli(), ElementsAre("Vendite"));
    EXPECT_THAT(nuovo.fogli[0].righe.back(), ElementsAre("2", "riga 2"));
    EXPECT_EQ(nuovo.fogli[0].righe.size(), 5u);

    // Built on itself: another worksheet joins, the earlier ones stay, the style is not added
    // twice.
    esito = Esporta({"--sql", "SELECT \"NOME\" FROM \"CITTA\" ORDER BY \"NOME\"", "--into",
                     "nuovo.xml", "--sheet", "Citt\xC3\xA0"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.uscita, "Esportate 2 righe in 1 foglio nel file 'nuovo.xml'\n");
    nuovo = LeggeCartella("nuovo.xml");
    ASSERT_TRUE(nuovo.benFormata) << nuovo.errore;
    ASSERT_THAT(nuovo.NomiFogli(), ElementsAre("Vendite", "Citt\xC3\xA0"));
    EXPECT_THAT(nuovo.fogli[0].righe.back(), ElementsAre("2", "riga 2"));
    EXPECT_THAT(nuovo.fogli[1].righe.back(), ElementsAre("Forl\xC3\xAC"));
    // The title of a statement built on a workbook is that workbook's name.
    EXPECT_THAT(nuovo.fogli[1].righe[0], ElementsAre("Esportazione di: nuovo"));
    EXPECT_EQ(std::count(nuovo.stili.begin(), nuovo.stili.end(), "bold"), 1);
    EXPECT_TRUE(xlstest::IsWellFormedXml("nuovo.xml"));
    EXPECT_EQ(File(), (std::vector<std::string>{"base.xml", "nuovo.xml"}));
}

// ---------------------------------------------------------------------------------------------
// Exit statuses

struct CasoUscita {
    const char* cosa;
    std::vector<std::string> argomenti;  // after the login, unless login is false
    int stato;
    const char* messaggio;  // a part of standard error
    bool accesso = true;
    std::string fixture = {};  // the export's tables when empty
    std::map<std::string, std::string> ambiente = {};
    void (*prepara)() = nullptr;  // makes what the case needs in the folder
};

TEST_P(CartavoExport, EachFailureHasItsExitStatusAndLeavesTheFolderAsItWas) {
    const Motore motore = GetParam();
    const std::string divisione = motore == Motore::Sqlite
                                      ? "SELECT id, CASE WHEN id = 3 THEN "
                                        "abs(-9223372036854775807 - 1) ELSE id END FROM righe"
                                      : "SELECT id, 10 / (3 - id) FROM righe";
    const char* fallimentoRiga =
        motore == Motore::Sqlite ? "integer overflow" : "division by zero";
    std::vector<CasoUscita> casi = {
        {"an unknown option", {"--table", "T", "--bogus"}, 1,
         "cartavo-export: opzione sconosciuta: --bogus\ncartavo-export: usa --help per l'elenco "
         "delle opzioni.\n"},
        {"no statement", {}, 1, "manca l'istruzione"},
        {"a statement file that cannot be read", {"--sql-file", "manca.sql", "--output", "o.xml"},
         1, "impossibile leggere l'istruzione da 'manca.sql'"},
        {"an empty statement on standard input", {"--sql-file", "-", "--output", "o.xml"}, 1,
         "e' vuota"},
        {"a password file that cannot be read", {"--table", "T", "--password-file", "manca"}, 1,
         "impossibile leggere il file della password 'manca'"},
        {"no data source of that name", {"--dsn", "CartavoNessuna", "--table", "T"}, 2,
         "cartavo-export: errore in apertura del database 'CartavoNessuna': il gestore dei "
         "driver ODBC non conosce l'origine dati",
         false},
        {"the driver manager's records of a failed connection, with --verbose",
         {"--dsn", "CartavoNessuna", "--table", "T", "--verbose"}, 2,
         "cartavo-export: SQLSTATE IM002", false},
        {"a statement that fails", {"--sql", "SELECT nulla FROM nessuna", "--output", "o.xml"},
         3, "cartavo-export: errore nella query: "},
        {"the driver's records of a failed statement, with --verbose",
         {"--sql", "SELECT nulla FROM nessuna", "--output", "o.xml", "--verbose"}, 3,
         "cartavo-export: SQLSTATE "},
        {"a statement without a result set",
         {"--sql",
          motore == Motore::Sqlite    ? "UPDATE \"T\" SET \"NAME\" = 'x' WHERE \"ID\" = -1"
          : motore == Motore::MariaDb ? "SET @nome = 'cartavo'"
                                      : "SET application_name = 'cartavo'",
          "--output", "o.xml"},
         3,
         // The read-only sessions refuse an UPDATE; PostgreSQL and MariaDB run a SET, which
         // gives no rows.
         motore == Motore::Sqlite ? "cartavo-export: errore nella query: "
                                  : "l'istruzione non ha dato un insieme di risultati"},
        {"a table that does not exist", {"--table", "NESSUNA"}, 3,
         "non ha una tabella di nome 'NESSUNA'"},
    };
    // Rows that fail at a fetch: SQLite's read-only session steps through the result one row
    // at a time, PostgreSQL reads it through a cursor two rows at a time into blocks, and the
    // block that fails brings none of its rows. (MariaDB's driver holds the whole result from
    // the execution: a row that fails fails the statement, as above.)
    if (motore != Motore::MariaDb) casi.insert(casi.end(), {
        {"a fetch that fails", {"--sql", divisione, "--output", "prima.xml"}, 4,
         motore == Motore::Sqlite
             ? "cartavo-export: errore nella lettura dei dati: integer overflow: esportazione "
               "interrotta dopo 2 righe: il file 'prima.xml' non e' stato scritto"
             : "cartavo-export: errore nella lettura dei dati: division by zero: esportazione "
               "interrotta dopo 0 righe: il file 'prima.xml' non e' stato scritto",
         true, motore == Motore::Sqlite ? "layer" : "layer_cursor"},
        {"the driver's records of a failed fetch", {"--sql", divisione, "--output", "prima.xml"},
         4, fallimentoRiga, true, motore == Motore::Sqlite ? "layer" : "layer_cursor"},
    });
    casi.insert(casi.end(), {
        {"an output in a directory that does not exist",
         {"--sql", "SELECT 1 AS \"A\"", "--output", "manca/o.xml"}, 5,
         "cartavo-export: la directory 'manca' non esiste: nessun file scritto\n"},
        {"a folder under the output's name", {"--sql", "SELECT 1 AS \"A\"", "--output", "cartella"},
         5, "cartella", true, "", {}, [] { fs::create_directory("cartella"); }},
        // The link is neither followed nor replaced.
        {"a link under the output's name", {"--sql", "SELECT 1 AS \"A\"", "--output", "link.xml"},
         5, "link.xml", true, "", {}, [] { fs::create_symlink("prima.xml", "link.xml"); }},
        {"a link under the name of the workbook built on and replaced",
         {"--sql", "SELECT 1 AS \"A\"", "--into", "link.xml"}, 5,
         "il file 'link.xml' non e' un file normale", true, "", {},
         [] { fs::create_symlink("prima.xml", "link.xml"); }},
    });
    for (const CasoUscita& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        CartellaDiLavoro cartella;
        Scrive("prima.xml", "il file di prima");
        if (caso.prepara) caso.prepara();
        const std::vector<std::string> prima = File();

        const std::string fixture = caso.fixture.empty() ? Esportazione(motore) : caso.fixture;
        const std::vector<std::string> argomenti =
            caso.accesso ? Piu(Accesso(motore, fixture), caso.argomenti) : caso.argomenti;
        std::map<std::string, std::string> ambiente = Password(motore);
        ambiente.insert(caso.ambiente.begin(), caso.ambiente.end());
        const Esito esito = Esegue(argomenti, ambiente);

        EXPECT_EQ(esito.stato, caso.stato) << esito.errori;
        EXPECT_FALSE(esito.terminato);
        EXPECT_THAT(esito.errori, HasSubstr(caso.messaggio));
        EXPECT_EQ(esito.uscita, "");
        EXPECT_EQ(File(), prima);
        EXPECT_EQ(LeggiFile("prima.xml"), "il file di prima");
        if (fs::is_symlink("link.xml")) {
            EXPECT_EQ(fs::read_symlink("link.xml"), "prima.xml");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The program's lines on standard error

struct CasoRiga {
    const char* cosa;
    std::vector<std::string> argomenti;  // after the login, unless accesso is false
    int stato;
    std::string errori;  // the whole of standard error
    bool accesso = true;
    std::map<std::string, std::string> ambiente = {};
    void (*prepara)() = nullptr;
};

// Every line on standard error is the program's, with its name in front, and carries the
// reason: the database's own words for a statement or a login, the system's for a file, the
// writer's for a workbook it refuses; the driver's records stay behind --verbose.
TEST_P(CartavoExport, EachFailureIsOneLineOfTheProgramWithItsReason) {
    const Motore motore = GetParam();
    const bool sqlite = motore == Motore::Sqlite;
    const bool mariadb = motore == Motore::MariaDb;
    const std::string dsn = NomeSorgente(motore, Esportazione(motore));
    // The database's own words, by engine: SQLite, PostgreSQL, MariaDB.
    const auto parole = [motore](const std::string& lite, const std::string& pg,
                                 const std::string& maria) {
        return motore == Motore::Sqlite ? lite : motore == Motore::Postgres ? pg : maria;
    };
    const std::string elenco =
        ": cartavo-export --dsn " + dsn + " --list-tables elenca le sue tabelle\n";
    std::vector<CasoRiga> casi = {
        {"a statement with a syntax error", {"--sql", "SELEC * FROM \"T\"", "--output", "o.xml"},
         3,
         "cartavo-export: errore nella query: " +
             parole("near \"SELEC\": syntax error",
                    "syntax error at or near \"SELEC\"",
                    "You have an error in your SQL syntax; check the manual that corresponds to "
                    "your MariaDB server version for the right syntax to use near 'SELEC * FROM "
                    "\"T\"' at line 1") +
             "\n"},
        {"a statement on a table that is not there",
         {"--sql", "SELECT * FROM nessuna", "--output", "o.xml"}, 3,
         "cartavo-export: errore nella query: " +
             parole("no such table: nessuna", "relation \"nessuna\" does not exist",
                    "Table 'export.nessuna' doesn't exist") +
             "\n"},
        {"an output in a directory that is not there",
         {"--sql", "SELECT 1 AS \"A\"", "--output", "rapporti/vendite.xml"}, 5,
         "cartavo-export: la directory 'rapporti' non esiste: nessun file scritto\n"},
        {"a workbook to refresh in a directory that is not there",
         {"--sql", "SELECT 1 AS \"A\"", "--into", "rapporti/vendite.xlsx"}, 5,
         "cartavo-export: la directory 'rapporti' non esiste: nessun file scritto\n"},
        {"an output under a file taken for a directory",
         {"--sql", "SELECT 1 AS \"A\"", "--output", "prima.xml/o.xml"}, 5,
         "cartavo-export: 'prima.xml' non e' una directory: nessun file scritto\n"},
        {"a workbook to build on that the writer refuses",
         {"--sql", "SELECT 1 AS \"A\"", "--into", "rotto.xml", "--output", "o.xml"}, 5,
         "cartavo-export: errore nella scrittura del file 'o.xml': File in input non XML "
         "Excel: elemento non chiuso alla riga 1, colonna 1: nessun file scritto\n",
         true, {}, [] { Scrive("rotto.xml", "<Workbook"); }},
        {"a data source the driver manager does not know",
         {"--dsn", "CartavoNessuna", "--table", "T"}, 2,
         "cartavo-export: errore in apertura del database 'CartavoNessuna': il gestore dei "
         "driver ODBC non conosce l'origine dati; cartavo-export --list-sources elenca quelle "
         "che conosce\n",
         false},
        {"a table that is not there", {"--table", "NESSUNA"}, 3,
         "cartavo-export: l'origine dati '" + dsn + "' non ha una tabella di nome 'NESSUNA'" +
             elenco},
    };
    if (!sqlite) {
        // PostgreSQL tells case apart in quoted names; SQLite does not, and exports T for t.
        // MariaDB's driver finds the columns of T for t, and its server, where table names are
        // file names, does not find t.
        casi.push_back({"a table named in other letters", {"--table", "t"}, 3,
                        mariadb ? "cartavo-export: errore nella query: Table 'export.t' doesn't "
                                  "exist\n"
                                : "cartavo-export: l'origine dati '" + dsn +
                                      "' non ha una tabella di nome 't' (ne ha una di nome 'T': "
                                      "le maiuscole contano)" +
                                      elenco});
        casi.push_back({"a wrong password", {"--table", "T"}, 2,
                        "cartavo-export: errore in apertura del database '" + dsn + "': " +
                            (mariadb ? "Access denied for user '" + UtenteDiProva(motore) +
                                           "'@'127.0.0.1' (using password: YES)"
                                     : "password authentication failed for user \"" +
                                           UtenteDiProva(motore) + "\"") +
                            "\n",
                        true, {{"CARTAVO_PASSWORD", "sbagliata"}}});
        casi.push_back({"a user the server does not know",
                        {"--dsn", dsn, "--user", "nessuno", "--table", "T"}, 2,
                        "cartavo-export: errore in apertura del database '" + dsn + "': " +
                            (mariadb ? std::string("Access denied for user 'nessuno'@'127.0.0.1' "
                                                   "(using password: YES)")
                                     : std::string("password authentication failed for user "
                                                   "\"nessuno\"")) +
                            "\n",
                        false});
    }
    for (const CasoRiga& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        CartellaDiLavoro cartella;
        Scrive("prima.xml", "il file di prima");
        if (caso.prepara) caso.prepara();
        const std::vector<std::string> prima = File();
        std::map<std::string, std::string> ambiente = Password(motore);
        for (const auto& [nome, valore] : caso.ambiente) ambiente[nome] = valore;
        const std::vector<std::string> accesso = Accesso(motore, Esportazione(motore));
        const Esito esito =
            Esegue(caso.accesso ? Piu(accesso, caso.argomenti) : caso.argomenti, ambiente);
        EXPECT_EQ(esito.stato, caso.stato) << esito.errori;
        EXPECT_EQ(esito.errori, caso.errori);
        EXPECT_EQ(esito.uscita, "");
        EXPECT_EQ(File(), prima);

        // --verbose adds the driver's and the writer's whole lines, each the program's too.
        const Esito verboso = Esegue(
            Piu(caso.accesso ? Piu(accesso, caso.argomenti) : caso.argomenti, {"--verbose"}),
            ambiente);
        EXPECT_EQ(verboso.stato, caso.stato) << verboso.errori;
        EXPECT_THAT(verboso.errori, ::testing::EndsWith(caso.errori));
        std::istringstream righe(verboso.errori);
        for (std::string riga; std::getline(righe, riga);) {
            EXPECT_THAT(riga, ::testing::StartsWith("cartavo-export: "));
        }
        EXPECT_EQ(File(), prima);
    }
}

// Where the database does not tell case apart, a table named in other letters is the table.
TEST(CartavoExportSqlite, ATableNamedInOtherLettersIsExported) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    const Esito esito = Esegue(Piu(Accesso(Motore::Sqlite, "export"), {"--table", "t"}));
    EXPECT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.errori, "");
    EXPECT_EQ(File(), std::vector<std::string>{"t.xml"});
}

TEST(CartavoExportPostgres, AWrongPasswordIsAFailedConnection) {
    ASSERT_TRUE(ServiziDiProva(Motore::Postgres));
    CartellaDiLavoro cartella;
    const Esito esito =
        Esegue(Piu(Accesso(Motore::Postgres, "export"), {"--table", "T"}),
               {{"CARTAVO_PASSWORD", "sbagliata"}});
    EXPECT_EQ(esito.stato, 2) << esito.errori;
    EXPECT_THAT(esito.errori, HasSubstr("cartavo-export: errore in apertura del database "
                                        "'CartavoPg_export': password authentication failed"));
    EXPECT_THAT(esito.errori, Not(HasSubstr("sbagliata")));
    EXPECT_TRUE(File().empty());
}

// ---------------------------------------------------------------------------------------------
// Signals

// SIGHUP and SIGQUIT end a run as SIGTERM does.
TEST_P(CartavoExport, ASignalStopsTheExportAndTheEarlierFileSurvives) {
    for (const int segnale : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(segnale);
        CartellaDiLavoro cartella;
        Scrive("grande.xml", "il file di prima");
        Processo processo(Piu(Accesso(GetParam(), Esportazione(GetParam())),
                              {"--sql", Numeri(GetParam(), RigheLunghe(GetParam())), "--output",
                               "grande.xml"}),
                          Password(GetParam()));

        // Mid-export: another file in the folder has grown.
        const auto scrive = [] {
            for (const auto& voce : fs::directory_iterator(".")) {
                std::error_code ignorato;
                if (voce.path().filename() != "grande.xml" &&
                    fs::file_size(voce.path(), ignorato) > 0) {
                    return true;
                }
            }
            return false;
        };
        ASSERT_TRUE(processo.AttendeChe([&scrive](const std::string&) { return scrive(); }));
        ASSERT_EQ(::kill(processo.pid(), segnale), 0);
        const Esito esito = processo.Attende();

        EXPECT_EQ(esito.stato, 128 + segnale) << esito.errori;
        EXPECT_FALSE(esito.terminato) << "the program let the signal end it";
        EXPECT_THAT(esito.errori, HasSubstr("esportazione interrotta dal segnale " +
                                            std::to_string(segnale)));
        EXPECT_THAT(esito.errori, HasSubstr("il file 'grande.xml' non e' stato scritto"));
        EXPECT_EQ(esito.uscita, "");
        EXPECT_EQ(File(), std::vector<std::string>{"grande.xml"});
        EXPECT_EQ(LeggiFile("grande.xml"), "il file di prima");
    }
}

// Waiting for its statement on standard input, the program ends at a signal with its status.
TEST(CartavoExportSegnali, ASignalWhileTheStatementIsReadEndsTheRun) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    Processo processo(Piu(Accesso(Motore::Sqlite, "export"),
                          {"--sql-file", "-", "--output", "t.xml"}));
    ASSERT_GT(processo.pid(), 0);
    processo.Scrive("SELECT 1 AS \"A\"");  // and standard input stays open
    ASSERT_TRUE(processo.AttendeLettura());
    ASSERT_EQ(::kill(processo.pid(), SIGINT), 0);
    const Esito esito = processo.Attende();

    EXPECT_EQ(esito.stato, 130) << esito.errori;
    EXPECT_FALSE(esito.terminato);
    EXPECT_THAT(esito.errori, HasSubstr("interrotto dal segnale 2 mentre leggeva l'istruzione"));
    EXPECT_TRUE(File().empty());
}

INSTANTIATE_TEST_SUITE_P(Riga, CartavoExport,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres, Motore::MariaDb),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

// ---------------------------------------------------------------------------------------------
// The password and the terminal

// Waiting for its statement on standard input, the program has its password: from the
// environment, or from the first line of a file. Neither is ever among its arguments.
TEST(CartavoExportPostgres, ThePasswordIsNeverInTheProcessArguments) {
    ASSERT_TRUE(ServiziDiProva(Motore::Postgres));
    CartellaDiLavoro cartella;
    const std::string password = PasswordDiProva(Motore::Postgres);
    Scrive("password", password + "\nseconda riga\n");
    struct Caso {
        const char* cosa;
        std::vector<std::string> argomenti;
        std::map<std::string, std::string> ambiente;
    };
    const Caso casi[] = {
        {"from the environment", {}, {{"CARTAVO_PASSWORD", password}}},
        {"from a file", {"--password-file", "password"}, {{"CARTAVO_PASSWORD", ""}}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        Processo processo(Piu(Accesso(Motore::Postgres, "export"),
                              Piu(caso.argomenti, {"--sql-file", "-", "--output", "t.xml"})),
                          caso.ambiente);
        ASSERT_GT(processo.pid(), 0);
        ASSERT_TRUE(processo.AttendeLettura());
        const std::string argomenti =
            LeggiFile("/proc/" + std::to_string(processo.pid()) + "/cmdline");
        EXPECT_THAT(argomenti, HasSubstr("--sql-file"));  // it is the program's
        EXPECT_THAT(argomenti, Not(HasSubstr(password)));

        processo.Scrive("SELECT \"ID\" FROM \"T\"");
        const Esito esito = processo.Attende();
        EXPECT_EQ(esito.stato, 0) << esito.errori;  // the password was the right one
        EXPECT_THAT(esito.errori, Not(HasSubstr(password)));
    }
}

// The progress line goes to standard error when that is a terminal (a pseudo-terminal made by
// script), and never into a pipe; --quiet silences it; the final line comes in every case. The
// server takes a millisecond a row, so that the export lasts longer than the tenth of a second
// before the first drawing, however fast the program.
TEST(CartavoExportTerminale, TheProgressLineIsShownOnATerminalOnly) {
    ASSERT_TRUE(ServiziDiProva(Motore::Postgres));
    CartellaDiLavoro cartella;
    const std::vector<std::string> argomenti =
        Piu(Accesso(Motore::Postgres, "export"),
            {"--sql",
             "SELECT i AS \"N\" FROM (SELECT generate_series(1, 300) AS i) AS g, "
             "LATERAL (SELECT pg_sleep(0.001 + i * 0)) AS attesa",
             "--output", "t.xml"});
    // The command, quoted for the shell, in a script of its own for script(1) to run.
    const auto quotato = [](const std::string& testo) {
        std::string risultato = "'";
        for (const char c : testo) {
            risultato += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return risultato + "'";
    };
    std::string comando = "CARTAVO_PASSWORD=" + quotato(PasswordDiProva(Motore::Postgres)) +
                          " " + quotato(Programma());
    for (const std::string& argomento : argomenti) comando += " " + quotato(argomento);
    const std::string finale = "Esportate 300 righe in 1 foglio nel file 't.xml'";

    struct Caso {
        const char* cosa;
        bool terminale;
        bool silenzioso;
    };
    for (const Caso caso : {Caso{"a terminal", true, false}, Caso{"--quiet", true, true},
                            Caso{"a pipe", false, false}}) {
        SCOPED_TRACE(caso.cosa);
        std::string errori;
        std::string uscita;
        if (caso.terminale) {
            // Everything the program writes to the terminal, standard error included.
            Scrive("comando.sh", comando + (caso.silenzioso ? " --quiet" : "") + "\n");
            ASSERT_EQ(std::system("script -qec 'sh comando.sh' /dev/null > schermo 2>&1"), 0)
                << LeggiFile("schermo");
            uscita = errori = LeggiFile("schermo");
        } else {
            const Esito esito = Esegue(Piu(argomenti, caso.silenzioso
                                                          ? std::vector<std::string>{"--quiet"}
                                                          : std::vector<std::string>{}),
                                       Password(Motore::Postgres));
            ASSERT_EQ(esito.stato, 0) << esito.errori;
            errori = esito.errori;
            uscita = esito.uscita;
        }
        EXPECT_THAT(uscita, HasSubstr(finale));
        const bool mostrata = caso.terminale && !caso.silenzioso;
        EXPECT_EQ(errori.find(" righe esportate, ") != std::string::npos, mostrata) << errori;
        EXPECT_EQ(errori.find("\r") != std::string::npos && errori.find("\x1b[K") != std::string::npos,
                  mostrata);
        if (mostrata) {
            // Redrawn in place, erased before the final line.
            EXPECT_THAT(errori, HasSubstr("\r\x1b[K" + finale));
            EXPECT_THAT(errori, HasSubstr(" righe/s, 0:0"));
            EXPECT_THAT(errori, HasSubstr(", foglio 'Query'\x1b[K"));
        }
    }
}

}  // namespace
