// Reports as files on both engines (the rapporto fixture): values bound to the statements'
// marks, dated output names, report files against the same report given as options, and
// --check, which runs and writes nothing.
#include "LeggeCartella.h"
#include "Processo.h"
#include "SorgentiProva.h"

#include <gmock/gmock.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Righe = std::vector<std::vector<std::string>>;

// Runs the export program as a separate command against the "rapporto" data source and judges it
// by exit status, the exact text on its two outputs, and the workbook it leaves. The tests go
// through Esporta, which puts the engine's connection options in front of their own; where the
// connection comes from the report file or is meant to be wrong, they call Esegue directly.
// Workbooks are read back through Fogli, so sheets compare as plain names and rows of text. SetUp
// must find the engine's services first, and the same tests repeat for SQLite, PostgreSQL and
// MariaDB.
class CartavoExportParametri : public ::testing::TestWithParam<Motore> {
protected:
    // A fatal assertion in SetUp makes gtest skip the test body, so an absent engine gives one
    // clear failure instead of a string of export errors.
    void SetUp() override { ASSERT_TRUE(ServiziDiProva(GetParam())); }

    // An engine with an empty test user gets no --user at all, rather than --user with an empty
    // value.
    std::vector<std::string> Accesso() const {
        std::vector<std::string> argomenti{"--dsn", NomeSorgente(GetParam(), "rapporto")};
        if (!UtenteDiProva(GetParam()).empty())
            argomenti.insert(argomenti.end(), {"--user", UtenteDiProva(GetParam())});
        return argomenti;
    }

    // The password travels beside the arguments, not among them.
    Esito Esporta(const std::vector<std::string>& argomenti) {
        return Esegue(Piu(Accesso(), argomenti),
                      {{"CARTAVO_PASSWORD", PasswordDiProva(GetParam())}});
    }

    // The report file's lines for this engine's data source.
    std::string Intestazione() const {
        // These are top-level TOML keys, so the text must come before any [params] or [[sheet]] in
        // a report. It is one line long without a user and two with one, which shifts the line
        // numbers of whatever follows.
        std::string testo = "dsn = \"" + NomeSorgente(GetParam(), "rapporto") + "\"\n";
        if (!UtenteDiProva(GetParam()).empty())
            testo += "user = \"" + UtenteDiProva(GetParam()) + "\"\n";
        return testo;
    }

    // The rows of every worksheet of an xml workbook written without titles.
    static std::vector<std::pair<std::string, Righe>> Fogli(const std::string& file) {
        // Sheets stay in workbook order, which the tests index by position. With titles off, row 0
        // holds the column names.
        std::vector<std::pair<std::string, Righe>> fogli;
        for (const auto& foglio : LeggeCartella(file).fogli) fogli.emplace_back(foglio.nome, foglio.righe);
        return fogli;
    }

    // gtest builds a new fixture object for each test, so one test's files do not meet another's.
    // DatedNames relies on this when it expects File() to list a single name.
    CartellaDiLavoro cartella_;
};

// Pasted between quotes, the second value would end the condition in OR '1'='1' and let the
// customer with ID 1 through as well. The mark :nessuno stands in an SQL comment and has no
// --param, so success with no message shows that marks in comments are not counted. The newline
// ends that comment and keeps ORDER BY in force.
TEST_P(CartavoExportParametri, ValuesAreBoundNeverPasted) {
    // A value that would change the statement if pasted into it stays a value.
    const Esito esito = Esporta(
        {"--no-title", "--output", "clienti.xml", "--sql",
         "SELECT \"ID\", \"NOME\" FROM \"CLIENTI\" WHERE \"ID\" >= :minimo AND \"NOME\" <> "
         ":escluso -- not :nessuno\n ORDER BY \"ID\"",
         "--param", "minimo=2", "--param", "escluso=x' OR '1'='1"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.errori, "");
    EXPECT_THAT(Fogli("clienti.xml"),
                ElementsAre(::testing::Pair("Query", Righe{{"ID", "NOME"}, {"2", "Bianchi"},
                                                           {"3", "Verdi"}})));

    // Quotes, a separator, a percent sign, accented letters and a comment opener must all come
    // back unchanged. The empty entry becomes "v=", which is a valid empty value, unlike a --param
    // with no equals sign.
    const char* const valori[] = {"it's", "a;b", "100%", "Forlì è già", "", "'); DROP TABLE x; --"};
    for (const char* valore : valori) {
        const Esito eco = Esporta({"--no-title", "--output", "eco.xml", "--sql",
                                   "SELECT CAST(:v AS VARCHAR(100)) AS \"V\", ':v' AS \"W\" FROM "
                                   "\"CLIENTI\" WHERE \"ID\" = 1",
                                   "--param", std::string("v=") + valore});
        ASSERT_EQ(eco.stato, 0) << valore << ": " << eco.errori;
        const auto fogli = Fogli("eco.xml");
        ASSERT_EQ(fogli.size(), 1u);
        // Column W selects the literal ':v', so it must come back as those two characters: a mark
        // inside a string is text, not a parameter.
        EXPECT_EQ(fogli[0].second, (Righe{{"V", "W"}, {valore, ":v"}})) << valore;
    }
}

TEST_P(CartavoExportParametri, MarksAndValuesThatDoNotMatch) {
    struct Caso {
        std::vector<std::string> argomenti;
        int stato;
        std::string errori;
    };
    const std::vector<Caso> casi = {
        // Refused before connecting: the data source does not exist, and is not reached.
        {{"--dsn", "NessunaOrigine", "--output", "x.xml", "--sql",
          "SELECT \"ID\" FROM \"CLIENTI\" WHERE \"ID\" = :id"},
         1, "cartavo-export: manca il valore del parametro :id: --param id=VALORE\n"},
        {{"--output", "x.xml", "--sheet", "A", "--sql", "SELECT 1 AS \"U\"", "--sheet", "B",
          "--sql", "SELECT :due AS \"D\""},
         1, "cartavo-export: manca il valore del parametro :due del foglio 'B': --param "
            "due=VALORE\n"},
        {{"--output", "x.xml", "--sql", "SELECT 1 AS \"U\"", "--param", "a=1", "--param", "a=2"},
         1, "cartavo-export: parametro ripetuto: --param a\n"},
        {{"--output", "x.xml", "--sql", "SELECT 1 AS \"U\"", "--param", "1a=1"},
         1, "cartavo-export: --param: '1a' non e' un nome di parametro (lettere, cifre e _, non "
            "una cifra all'inizio)\n"},
        {{"--output", "x.xml", "--sql", "SELECT 1 AS \"U\"", "--param", "senza"},
         1, "cartavo-export: --param vuole NOME=VALORE, non 'senza'\n"},
    };
    for (const Caso& caso : casi) {
        // A case that brings its own --dsn must run without the fixture's connection options, or
        // the real data source would be named too.
        const bool propriaOrigine = caso.argomenti.front() == "--dsn";
        const Esito esito = propriaOrigine ? Esegue(caso.argomenti) : Esporta(caso.argomenti);
        EXPECT_EQ(esito.stato, caso.stato) << esito.errori;
        EXPECT_THAT(esito.errori, ::testing::StartsWith(caso.errori));
        // The cases share one directory and one output name, so a file written by any of them
        // would also fail those after it.
        EXPECT_FALSE(fs::exists("x.xml"));
    }

    // A value no statement uses is told, and the export goes on.
    const Esito esito = Esporta({"--output", "u.xml", "--sql", "SELECT \"ID\" FROM \"CLIENTI\"",
                                 "--param", "inutile=1"});
    // The warning goes to the error output but leaves the status at 0.
    EXPECT_EQ(esito.stato, 0);
    EXPECT_EQ(esito.errori,
              "cartavo-export: attenzione: nessuna istruzione usa il parametro 'inutile'\n");
    EXPECT_TRUE(fs::exists("u.xml"));
}

TEST_P(CartavoExportParametri, DatedNames) {
    const std::time_t adesso = std::time(nullptr);
    std::tm oggi{};
    // The date in the name is the local one, not UTC.
    localtime_r(&adesso, &oggi);
    char atteso[64];
    std::strftime(atteso, sizeof atteso, "vendite-%Y-%m-%d.xml", &oggi);
    const Esito esito = Esporta({"--output", "vendite-%Y-%m-%d.xml", "--table", "CLIENTI"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    // Comparing the whole listing also shows that no file was left under the unexpanded name.
    EXPECT_EQ(File(), std::vector<std::string>{atteso});

    // In strftime %D gives month/day/year with slashes, which a file name would take for
    // directories. It is refused as a usage error, status 1.
    const Esito rifiutato = Esporta({"--output", "vendite-%D.xml", "--table", "CLIENTI"});
    EXPECT_EQ(rifiutato.stato, 1);
    EXPECT_THAT(rifiutato.errori, HasSubstr("contiene %D"));
}

TEST_P(CartavoExportParametri, AReportFileGivesTheReportOfTheSameOptions) {
    Scrive("totali.sql", "SELECT \"CLIENTE\", SUM(\"IMPORTO\") AS \"TOTALE\" FROM \"ORDINI\"\n"
                         "WHERE \"IMPORTO\" >= :minimo GROUP BY \"CLIENTE\" ORDER BY \"CLIENTE\"\n");
    // The file sets minimo to 50 and an output name, and the command line overrides both. The
    // parameters are written once as a number and once as a string, and both forms must bind.
    Scrive("vendite.toml", Intestazione() + R"(output = "dal-file.xml"
no-title = true

[params]
minimo = 50
cliente = "1"

[[sheet]]
name = "Ordini"
sql = """
SELECT "ID", "IMPORTO" FROM "ORDINI"
 WHERE "CLIENTE" = :cliente ORDER BY "ID"
"""

[[sheet]]
name = "Clienti"
table = "CLIENTI"

[[sheet]]
name = "Totali"
sql-file = "totali.sql"
)");
    // From here the two relative paths part ways: sql-file is looked up next to the report, while
    // --output on the command line starts from the running directory, hence its "../".
    fs::create_directory("altrove");
    // Run from another directory: the statement's file is the report's neighbour.
    const Esito dalFile = Esegue({"--report", "../vendite.toml", "--output", "../rapporto.xml",
                                  "--param", "minimo=100"},
                                 {{"CARTAVO_PASSWORD", PasswordDiProva(GetParam())}}, "", "altrove");
    ASSERT_EQ(dalFile.stato, 0) << dalFile.errori;
    EXPECT_FALSE(fs::exists("dal-file.xml")) << "--output on the command line stands";

    const Esito dalleOpzioni = Esporta(
        {"--output", "opzioni.xml", "--no-title", "--param", "minimo=100", "--param", "cliente=1",
         "--sheet", "Ordini", "--sql",
         "SELECT \"ID\", \"IMPORTO\" FROM \"ORDINI\" WHERE \"CLIENTE\" = :cliente ORDER BY \"ID\"",
         "--sheet", "Clienti", "--table", "CLIENTI", "--sheet", "Totali", "--sql-file",
         "totali.sql"});
    ASSERT_EQ(dalleOpzioni.stato, 0) << dalleOpzioni.errori;

    const auto fogli = Fogli("rapporto.xml");
    // Equality covers sheet names, their order and every cell, so the checks below need only pin
    // the values themselves.
    EXPECT_EQ(fogli, Fogli("opzioni.xml"));
    ASSERT_EQ(fogli.size(), 3u);
    EXPECT_EQ(fogli[0].second, (Righe{{"ID", "IMPORTO"}, {"10", "120"}, {"12", "45"}}));
    // Customer 1 has orders of 120 and 45. With minimo at 100 the second is left out, so the total
    // is 120 and not 165; the Ordini sheet does not use minimo and still shows both.
    EXPECT_EQ(fogli[2].second, (Righe{{"CLIENTE", "TOTALE"}, {"1", "120"}, {"3", "200"}}));

    // A wrong file is a usage error that names where it is wrong.
    Scrive("sbagliato.toml", Intestazione() + "output = \"x.xml\"\ntipizzato = true\n");
    const Esito sbagliato = Esporta({"--report", "sbagliato.toml"});
    EXPECT_EQ(sbagliato.stato, 1);
    const int riga = UtenteDiProva(GetParam()).empty() ? 3 : 4;
    EXPECT_THAT(sbagliato.errori,
                ::testing::StartsWith("cartavo-export: sbagliato.toml:" + std::to_string(riga) +
                                      ":1: chiave sconosciuta 'tipizzato'\n"));
    EXPECT_FALSE(fs::exists("x.xml"));
}

TEST_P(CartavoExportParametri, CheckPreparesEveryStatementAndRunsNothing) {
    Scrive("buono.toml", Intestazione() + R"(output = "mai.xml"
[params]
minimo = 100
[[sheet]]
name = "Ordini"
sql = 'SELECT "ID", "IMPORTO" FROM "ORDINI" WHERE "IMPORTO" >= :minimo'
[[sheet]]
name = "Clienti"
table = "CLIENTI"
)");
    const Esito buono = Esporta({"--report", "buono.toml", "--check"});
    ASSERT_EQ(buono.stato, 0) << buono.errori;
    EXPECT_EQ(buono.errori, "");
    // Type names differ between engines, so any upper-case word is accepted. MatchesRegex must
    // match the entire output, so an extra line would fail.
    EXPECT_THAT(buono.uscita, ::testing::MatchesRegex(
                                  "foglio 'Ordini': 2 colonne\n  ID [A-Z]+\n  IMPORTO [A-Z]+\n"
                                  "foglio 'Clienti': 2 colonne\n  ID [A-Z]+\n  NOME [A-Z]+\n"
                                  "Controllate 2 istruzioni: niente eseguito, nessun file "
                                  "scritto\n"));
    EXPECT_FALSE(fs::exists("mai.xml"));

    // A statement without a result set is refused naming its worksheet (the database layer's
    // tests show that preparing it did not execute it).
    const Esito cambia =
        Esporta({"--check", "--sheet", "Prima", "--sql", "SELECT \"ID\" FROM \"CLIENTI\"",
                 "--sheet", "Cancella", "--sql", "DELETE FROM \"ARRIVI\""});
    EXPECT_EQ(cambia.stato, 3);
    EXPECT_THAT(cambia.errori, ::testing::StartsWith("cartavo-export: il foglio 'Cancella' non va"));
    // The first sheet is good, yet nothing about it is printed: the column listing appears only
    // when every statement passes.
    EXPECT_EQ(cambia.uscita, "");

    const Esito rotto = Esporta({"--check", "--sheet", "Buono", "--sql", "SELECT 1 AS \"U\"",
                                 "--sheet", "Rotto", "--sql", "SELECT \"ID\" FROM \"NESSUNA\""});
    EXPECT_EQ(rotto.stato, 3);
    // The reason is the engine's own wording, carried whole inside the program's message;
    // MariaDB's also names the database.
    EXPECT_EQ(rotto.errori,
              "cartavo-export: il foglio 'Rotto' non va: errore nella query: " +
                  std::string(GetParam() == Motore::Sqlite     ? "no such table: NESSUNA"
                              : GetParam() == Motore::Postgres ? "relation \"NESSUNA\" does not exist"
                                                               : "Table 'rapporto.NESSUNA' doesn't exist") +
                  ": niente eseguito\n");
    EXPECT_THAT(rotto.errori, HasSubstr("NESSUNA"));
}

INSTANTIATE_TEST_SUITE_P(Riga, CartavoExportParametri,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres, Motore::MariaDb),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             // gtest accepts only letters, digits and underscores here, and each
                             // engine's name must be different.
                             return std::string(NomeMotore(info.param));
                         });

}  // namespace
