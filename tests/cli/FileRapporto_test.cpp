// Report files and dated names, read without a database: what a right file gives, and where a
// wrong one is wrong (file, line and column).
#include "FileRapporto.h"
#include "NomeDatato.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Each test gets its own temporary folder, and Scrive puts one report file there for
// LeggeFileRapporto to read back. A right file is checked field by field, a wrong one by the start
// and a part of its message, and a missing one by the whole message. Dated names need no files, so
// their test stands outside this fixture and hands EspandeNomeDatato a fixed time.
class FileRapportoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char modello[] = "/tmp/cartavo-rapporto.XXXXXX";
        ASSERT_NE(mkdtemp(modello), nullptr);
        Cartella = modello;
    }
    // Runs after a failed assertion too, so a failing test doesn't leave its folder behind.
    void TearDown() override { std::system(("rm -rf '" + Cartella + "'").c_str()); }

    // Every call writes the same path and replaces the earlier text. The unnamed stream is
    // destroyed at the end of its statement, so the text is flushed and closed before the caller
    // reads the path.
    std::string Scrive(const std::string& testo)
    {
        const std::string percorso = Cartella + "/vendite.toml";
        std::ofstream(percorso) << testo;
        return percorso;
    }

    // Also the base against which the tests expect relative paths inside a report to be resolved.
    std::string Cartella;
};

TEST_F(FileRapportoTest, ARightFileGivesEveryField)
{
    const std::string percorso = Scrive(R"(# the nightly report
dsn = "Vendite"
user = "report"
password-file = "segreti/pw"
output = "vendite-%Y-%m-%d.xlsx"
format = "xlsx"
typed = true
no-title = false
rows-per-sheet = 1000

[params]
citta = "Sant'Angelo"
minimo = 100
da = 2026-01-01
fino = 2026-12-31T23:59:00

[[sheet]]
name = "Ordini"
sql = """
SELECT *
  FROM ordini
 WHERE giorno >= :da"""

[[sheet]]
name = "Clienti"
sql-file = "clienti.sql"

[[sheet]]
name = "Prodotti"
table = "prodotti"
)");
    FileRapporto r;
    std::string motivo;
    ASSERT_TRUE(LeggeFileRapporto(percorso, r, motivo)) << motivo;
    EXPECT_EQ(r.dsn, "Vendite");
    EXPECT_EQ(r.utente, "report");
    // A relative path is taken from the report's own folder, but output stays as written, its %
    // conversions not yet expanded.
    EXPECT_EQ(r.filePassword, Cartella + "/segreti/pw");
    EXPECT_EQ(r.output, "vendite-%Y-%m-%d.xlsx");
    EXPECT_FALSE(r.into);
    EXPECT_EQ(r.formato, "xlsx");
    EXPECT_EQ(r.tipizzate, true);
    EXPECT_EQ(r.senzaTitolo, false);
    EXPECT_EQ(r.righePerFoglio, 1000);
    // Parameters all arrive as text, whatever their TOML type: the integer 100 becomes "100", and
    // the T between date and time becomes a space. Their order is not checked.
    EXPECT_THAT(r.parametri,
                ::testing::UnorderedElementsAre(Pair("citta", "Sant'Angelo"), Pair("minimo", "100"),
                                                Pair("da", "2026-01-01"),
                                                Pair("fino", "2026-12-31 23:59:00")));
    // Fatal on a mismatch, because the lines below index the three sheets.
    ASSERT_EQ(r.fogli.size(), 3u);
    EXPECT_EQ(r.fogli[0].nome, "Ordini");
    EXPECT_EQ(r.fogli[0].fonte, OpzioniRiga::Fonte::Sql);
    // TOML drops the newline right after the opening quotes, and the closing quotes follow :da
    // directly, so the statement has no blank line at either end.
    EXPECT_EQ(r.fogli[0].testo, "SELECT *\n  FROM ordini\n WHERE giorno >= :da");
    EXPECT_EQ(r.fogli[1].fonte, OpzioniRiga::Fonte::FileSql);
    EXPECT_EQ(r.fogli[1].testo, Cartella + "/clienti.sql");
    EXPECT_EQ(r.fogli[2].fonte, OpzioniRiga::Fonte::Tabella);
    EXPECT_EQ(r.fogli[2].testo, "prodotti");
}

TEST_F(FileRapportoTest, AWrongFileSaysWhereAndWhy)
{
    struct Caso {
        const char* testo;
        // Matched as a prefix, so "1:" fixes the line and leaves the column open.
        const char* dove;    // line:column
        const char* motivo;  // a part of the reason
    };
    // Positions count from 1. A wrong value is reported where the value starts (the 3 in "dsn = 3"
    // is column 7), an unknown or surplus key at the key, and a sheet lacking something at its
    // [[sheet]] line.
    const Caso casi[] = {
        {"dsn = \"a\"\nutente = \"x\"\n", "2:1", "chiave sconosciuta 'utente'"},
        {"dsn = 3\n", "1:7", "'dsn' vuole un testo"},
        {"typed = \"si\"\n", "1:9", "'typed' vuole true o false"},
        {"rows-per-sheet = 0\n", "1:18", "'rows-per-sheet' vuole un numero intero da 1 in su"},
        {"format = \"csv\"\n", "1:10", "'format' vuole \"xml\" o \"xlsx\""},
        {"password = \"segreta\"\n", "1:1", "la password non va nel file del rapporto"},
        {"[params]\nx = 1.5\n", "2:5", "il parametro 'x' vuole un testo, un numero intero"},
        {"[[sheet]]\nname = \"A\"\nsql = \"SELECT 1\"\ntable = \"t\"\n", "4:1",
         "un foglio ha una sola istruzione"},
        {"[[sheet]]\nname = \"A\"\n", "1:1", "il foglio 'A' non ha un'istruzione"},
        {"[[sheet]]\nsql = \"SELECT 1\"\n", "1:1", "un [[sheet]] senza 'name'"},
        {"[[sheet]]\nname = \"A\"\nsql = \"SELECT 1\"\nquery = \"x\"\n", "4:1",
         "chiave sconosciuta 'query' in [[sheet]]"},
        {"[[sheet]]\nname = \"a/b\"\nsql = \"SELECT 1\"\n", "1:1", "a/b"},
        {"dsn = \"a\nuser = \"b\"\n", "1:", ""},  // a TOML error: the library's own reason
        {"dsn = \"a\"\ndsn = \"b\"\n", "2:", ""},
    };
    for (const Caso& c : casi) {
        const std::string percorso = Scrive(c.testo);
        FileRapporto r;
        std::string motivo;
        EXPECT_FALSE(LeggeFileRapporto(percorso, r, motivo)) << c.testo;
        EXPECT_THAT(motivo, ::testing::StartsWith(percorso + ":" + c.dove)) << c.testo;
        EXPECT_THAT(motivo, ::testing::HasSubstr(c.motivo)) << c.testo;
        EXPECT_TRUE(r.fogli.empty()) << "nothing is taken from a wrong file";
    }
}

TEST_F(FileRapportoTest, AMissingFileGivesTheSystemsReason)
{
    FileRapporto r;
    std::string motivo;
    EXPECT_FALSE(LeggeFileRapporto(Cartella + "/nessuno.toml", r, motivo));
    // No line and column here, since there is no text to point into.
    EXPECT_EQ(motivo, "impossibile leggere il file del rapporto '" + Cartella +
                          "/nessuno.toml': No such file or directory");
}

TEST(NomeDatatoTest, ConversionsExpandOthersAreRefused)
{
    // Filled by hand so the result doesn't depend on the clock or time zone. tm_year counts from
    // 1900 and tm_mon from 0, so month 0 must print as 01; the one-digit values show the zero
    // padding.
    std::tm quando{};
    quando.tm_year = 2026 - 1900;
    quando.tm_mon = 0;
    quando.tm_mday = 7;
    quando.tm_hour = 5;
    quando.tm_min = 4;
    quando.tm_sec = 3;
    struct Caso {
        const char* modello;
        const char* atteso;  // null: refused
    };
    // "%%%" is refused because the first two signs make one "%" and the third is left with nothing
    // after it. %D and %c are valid for strftime but refused here.
    const Caso casi[] = {
        {"vendite-%Y-%m-%d.xlsx", "vendite-2026-01-07.xlsx"},
        {"/r/%Y/%m/v_%H%M%S.xml", "/r/2026/01/v_050403.xml"},
        {"100%%.xml", "100%.xml"},
        {"senza.xml", "senza.xml"},
        {"%d%d", "0707"},
        {"vendite-%D.xml", nullptr},
        {"vendite-%c.xml", nullptr},
        {"vendite-%", nullptr},
        {"%%%", nullptr},
    };
    for (const Caso& c : casi) {
        // A non-empty start value tells an untouched output from one that was cleared.
        std::string nome = "prima";
        std::string motivo;
        const bool espanso = EspandeNomeDatato(c.modello, quando, nome, motivo);
        if (c.atteso) {
            EXPECT_TRUE(espanso) << c.modello << ": " << motivo;
            EXPECT_EQ(nome, c.atteso);
        } else {
            EXPECT_FALSE(espanso) << c.modello;
            EXPECT_EQ(nome, "prima") << "a refused name leaves the output as it was";
            // The reason must quote the whole pattern, not just the refused conversion.
            EXPECT_THAT(motivo, ::testing::HasSubstr(c.modello));
        }
    }
}

}  // namespace
