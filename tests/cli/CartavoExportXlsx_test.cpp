// cartavo-export --format xlsx against the SQLite and PostgreSQL data sources: the cells that
// LibreOffice Calc reads from the .xlsx workbook (a CSV conversion) equal the database's rows
// and the cells of the SpreadsheetML export of the same table; integer-class columns read back
// as numbers and the rest as text (an ODS conversion, whose cells carry their type); a result
// split across worksheets; the worksheet size of the format; --into refused.
#include "CsvCalc.h"
#include "Diviso.h"
#include "LeggeCartella.h"
#include "LeggeXlsx.h"
#include "LetturaCalc.h"
#include "Processo.h"
#include "SorgentiProva.h"

#include <gmock/gmock.h>

#include <cstdlib>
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

std::vector<std::string> Accesso(Motore motore, const std::string& fixture) {
    std::vector<std::string> argomenti{"--dsn", NomeSorgente(motore, fixture)};
    if (ConAccesso(motore)) {
        argomenti.insert(argomenti.end(), {"--user", UtenteDiProva(motore)});
    }
    return argomenti;
}

Esito Esporta(Motore motore, const std::vector<std::string>& argomenti,
              const std::string& fixture = "export") {
    std::vector<std::string> tutti = Accesso(motore, fixture);
    tutti.insert(tutti.end(), argomenti.begin(), argomenti.end());
    return Esegue(tutti, {{"CARTAVO_PASSWORD", PasswordDiProva(motore)}});
}

// A text with the control characters replaced by blanks: those of which, or all of them.
std::string Spaziato(std::string testo, bool ancheTabulazioniEACapo) {
    for (char& c : testo) {
        const auto b = static_cast<unsigned char>(c);
        const bool tenuto = b == '\t' || b == '\n' || b == '\r';
        if (b < 0x20 && (ancheTabulazioniEACapo || !tenuto)) c = ' ';
    }
    return testo;
}

class CartavoExportXlsx : public ::testing::TestWithParam<Motore> {
protected:
    void SetUp() override { ASSERT_TRUE(ServiziDiProva(GetParam())); }
};

TEST_P(CartavoExportXlsx, CalcReadsTheDatabaseRowsAndTheCellsOfTheXmlExport) {
    const Motore motore = GetParam();
    CartellaDiLavoro cartella;
    std::vector<std::string> tabelle = {"T", "NULLI", "SEGNI", "CITTA", "LUNGO", "NULLI_TIPI"};
    if (motore == Motore::Postgres) tabelle.push_back("TIPI");

    std::vector<std::string> cartelle;
    for (const std::string& tabella : tabelle) {
        for (const std::string formato : {"xml", "xlsx"}) {
            const Esito esito =
                Esporta(motore, {"--sql", "SELECT * FROM \"" + tabella + "\"", "--output",
                                 tabella + "." + formato, "--format", formato});
            ASSERT_EQ(esito.stato, 0) << tabella << " " << formato << ": " << esito.errori;
        }
        cartelle.push_back(tabella + ".xlsx");
    }
    ASSERT_TRUE(ConvertiConCalc(cartelle, kCsvTuttiIFogli, "csv"));

    for (const std::string& tabella : tabelle) {
        SCOPED_TRACE(tabella);
        const std::vector<Riga> calc =
            SenzaVuoti(LeggiCsv(LeggiFile("csv/" + tabella + "-Query.csv")));
        ASSERT_FALSE(calc.empty());
        EXPECT_THAT(calc[0], ElementsAre("Esportazione di: " + tabella));

        // The database's rows: the control characters that no XML document holds are blanks.
        std::vector<Riga> database =
            RigheDelDatabase(motore, "SELECT * FROM \"" + tabella + "\"");
        for (Riga& riga : database) {
            for (std::string& valore : riga) valore = Spaziato(valore, false);
            while (!riga.empty() && riga.back().empty()) riga.pop_back();
        }
        ASSERT_EQ(calc.size() - 1, database.size());
        for (std::size_t r = 0; r < database.size(); ++r) {
            EXPECT_EQ(calc[r + 1], database[r]) << "row " << r + 1;
        }

        // The SpreadsheetML export's cells: there a tab or a line end is a blank too, and a
        // cell holds at most 3996 bytes of a value, where the .xlsx cell holds the whole of it.
        const CartellaLetta xml = LeggeCartella(tabella + ".xml");
        ASSERT_TRUE(xml.benFormata) << xml.errore;
        std::vector<Riga> celleXml;
        for (const Riga& riga : xml.fogli.at(0).righe) {
            if (!riga.empty()) celleXml.push_back(riga);
        }
        celleXml = SenzaVuoti(celleXml);
        ASSERT_EQ(calc.size(), celleXml.size());
        for (std::size_t r = 0; r < calc.size(); ++r) {
            ASSERT_EQ(calc[r].size(), celleXml[r].size()) << "row " << r;
            for (std::size_t c = 0; c < calc[r].size(); ++c) {
                const std::string xlsx = Spaziato(calc[r][c], true);
                const std::string& inXml = celleXml[r][c];
                if (inXml.size() == 3996 && xlsx.size() > inXml.size()) {
                    EXPECT_EQ(xlsx.substr(0, inXml.size()), inXml) << "row " << r;
                } else {
                    EXPECT_EQ(xlsx, inXml) << "row " << r << " column " << c;
                }
            }
        }
    }
}

// The first n characters of a text that repeats ciclo, a character of which is a UTF-8
// sequence of larghezza bytes.
std::string Ciclo(const std::string& ciclo, std::size_t larghezza, std::size_t n) {
    std::string testo;
    for (std::size_t k = 0; k < n; ++k) {
        testo.append(ciclo, (k * larghezza) % ciclo.size(), larghezza);
    }
    return testo;
}

// Two long texts equal, or where they part.
::testing::AssertionResult Uguali(const std::string& letto, const std::string& atteso) {
    if (letto == atteso) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < letto.size() && i < atteso.size() && letto[i] == atteso[i]) ++i;
    return ::testing::AssertionFailure()
           << letto.size() << " bytes read, " << atteso.size() << " expected, apart from byte "
           << i << ": \"" << letto.substr(i, 12) << "\" instead of \"" << atteso.substr(i, 12)
           << "\"";
}

// Long values in .xlsx cells, from both drivers, typed and not, as LibreOffice reads them: each
// is the database's value whole, or its first 32,767 characters when it is longer (never a
// cut at the 3999 bytes of the xml format, nor within a character), and the cut ones are
// counted. One conversion reads the four workbooks.
TEST(CartavoExportXlsxLunghi, CalcReadsLongValuesWholeOrCutAtTheCellsLimit) {
    CartellaDiLavoro cartella;
    std::vector<std::string> cartelle;
    for (const Motore motore : {Motore::Sqlite, Motore::Postgres}) {
        ASSERT_TRUE(ServiziDiProva(motore));
        for (const bool tipizzate : {false, true}) {
            const std::string nome =
                std::string(NomeMotore(motore)) + (tipizzate ? "-tipizzate" : "") + ".xlsx";
            std::vector<std::string> argomenti{"--sql", "SELECT * FROM \"LUNGHI\" ORDER BY \"N\"",
                                               "--output", nome, "--format", "xlsx"};
            if (tipizzate) argomenti.push_back("--typed");
            const Esito esito = Esporta(motore, argomenti, "letture");
            ASSERT_EQ(esito.stato, 0) << nome << ": " << esito.errori;
            // 32,768 and 40,000 characters of each kind; a cut one keeps at most 32,767
            // two-byte letters.
            EXPECT_THAT(esito.errori,
                        HasSubstr("Sono stati troncati a 65534 byte 4 valori troppo lunghi"))
                << nome;
            cartelle.push_back(nome);
        }
    }
    ASSERT_TRUE(ConvertiConCalc(cartelle, kCsvTuttiIFogli, "csv"));

    const std::size_t lunghezze[] = {3999, 4000, 4001, 10000, 32767, 32768, 40000};
    constexpr std::size_t kCella = 32767;
    for (const std::string& nome : cartelle) {
        SCOPED_TRACE(nome);
        const std::string csv = "csv/" + nome.substr(0, nome.size() - 5) + "-Query.csv";
        const std::vector<Riga> calc = SenzaVuoti(LeggiCsv(LeggiFile(csv)));
        ASSERT_EQ(calc.size(), 2 + std::size(lunghezze));
        EXPECT_THAT(calc[1], ElementsAre("N", "CIFRE", "LETTERE"));
        for (std::size_t r = 0; r < std::size(lunghezze); ++r) {
            const std::size_t n = lunghezze[r];
            SCOPED_TRACE(n);
            const Riga& riga = calc[r + 2];
            ASSERT_EQ(riga.size(), 3u);
            EXPECT_EQ(riga[0], std::to_string(n));
            EXPECT_TRUE(Uguali(riga[1], Ciclo("0123456789", 1, std::min(n, kCella))));
            EXPECT_TRUE(Uguali(riga[2], Ciclo("\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9", 2,
                                              std::min(n, kCella))));
        }
    }
}

// The cell types as Calc reads them from an ODS conversion: office:value-type of each cell of
// the first worksheet, row by row ("" for an empty cell).
std::vector<Riga> TipiDaCalc(const std::string& ods) {
    std::vector<Riga> righe;
    for (const auto& celle : xlsxtest::LeggeOds(ods).righe) {
        righe.emplace_back();
        for (const auto& cella : celle) {
            const auto tipo = cella.find("office:value-type");
            righe.back().push_back(tipo == cella.end() ? "" : tipo->second);
        }
    }
    return SenzaVuoti(righe);
}

TEST_P(CartavoExportXlsx, IntegerColumnsAreNumbersAndTheOthersText) {
    const Motore motore = GetParam();
    CartellaDiLavoro cartella;
    std::vector<std::string> file = {"NULLI_TIPI.xlsx"};
    const auto esporta = [motore](const std::string& tabella) {
        return Esporta(motore, {"--sql", "SELECT * FROM \"" + tabella + "\"", "--output",
                                tabella + ".xlsx", "--format", "xlsx"});
    };
    ASSERT_EQ(esporta("NULLI_TIPI").stato, 0);
    if (motore == Motore::Postgres) {
        ASSERT_EQ(esporta("TIPI").stato, 0);
        file.push_back("TIPI.xlsx");
    }
    ASSERT_TRUE(ConvertiConCalc(file, "ods", "ods"));

    // ORD, I, S: integer class; T, N, D: text. The row of NULLs has empty cells, not numbers.
    const std::vector<Riga> tipi = TipiDaCalc("ods/NULLI_TIPI.ods");
    EXPECT_THAT(tipi, ElementsAre(ElementsAre("string"),
                                  Riga(6, "string"),
                                  ElementsAre("float", "float", "float", "string", "string",
                                              "string"),
                                  ElementsAre("float")));
    if (motore == Motore::Postgres) {
        // smallint and integer are numbers; bigint, numeric, double precision and date stay
        // text, with the database's digits (9007199254740993 has no exact double).
        EXPECT_THAT(TipiDaCalc("ods/TIPI.ods").at(2),
                    ElementsAre("float", "float", "string", "string", "string", "string"));
    }
}

TEST_P(CartavoExportXlsx, AResultSplitAcrossWorksheets) {
    const Motore motore = GetParam();
    CartellaDiLavoro cartella;
    const std::string sql =
        motore == Motore::Sqlite
            ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
              "SELECT i AS \"N\", 'riga ' || i AS \"TESTO\" FROM n"
            : "SELECT i AS \"N\", 'riga ' || i AS \"TESTO\" FROM generate_series(1, 2500) AS "
              "g(i)";
    const Esito esito = Esporta(motore, {"--sql", sql, "--output", "diviso.xlsx",
                                         "--rows-per-sheet", "1000", "--format", "xlsx"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.uscita, "Esportate 2500 righe in 3 fogli nel file 'diviso.xlsx'\n");
    ASSERT_TRUE(ConvertiConCalc({"diviso.xlsx"}, kCsvTuttiIFogli, "csv"));

    // The title is the output's name without ".xlsx".
    const char* const fogli[kFogliDiviso] = {"Query", "Query (2)", "Query (3)"};
    for (std::size_t f = 0; f < kFogliDiviso; ++f) {
        SCOPED_TRACE(fogli[f]);
        ControllaFoglioDiviso(
            f, SenzaVuoti(LeggiCsv(LeggiFile(std::string("csv/diviso-") + fogli[f] + ".csv"))));
    }
}

// Without --rows-per-sheet a worksheet of this format holds 1,048,576 rows: 70,000, past the
// 65,536 of the other, stay on one worksheet. Read through the zip's parts: Calc is not needed
// for the count, and is slow on a large workbook.
TEST(CartavoExportXlsxSqlite, TheWorksheetSizeOfTheFormatIsTheDefault) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70000) "
        "SELECT i AS \"N\" FROM n";
    const Esito esito =
        Esporta(Motore::Sqlite, {"--sql", sql, "--output", "grande.xlsx", "--format", "xlsx"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.uscita, "Esportate 70000 righe in 1 foglio nel file 'grande.xlsx'\n");
    const xlsxtest::Cartella letta = xlsxtest::LeggeCartella("grande.xlsx");
    ASSERT_TRUE(letta.letta);
    ASSERT_EQ(letta.fogli.size(), 1u);
    EXPECT_EQ(letta.fogli[0].righe, 70002);  // title, column names and the rows
    EXPECT_EQ(letta.fogli[0].celle.at("A70003").testo, "70000");
}

TEST(CartavoExportXlsxSqlite, ATablesFileTakesTheFormatsExtensionAndIntoKeepsItsFormat) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    // Without --output the file is named after the table, with the format's extension.
    Esito esito = Esporta(Motore::Sqlite, {"--table", "T", "--format", "xlsx"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.uscita, "Esportata 1 riga in 1 foglio nel file 'T.xlsx'\n");
    const xlsxtest::Cartella letta = xlsxtest::LeggeCartella("T.xlsx");
    ASSERT_TRUE(letta.letta);
    EXPECT_EQ(letta.fogli.at(0).celle.at("A1").testo, "Esportazione di: T");
    fs::remove("T.xlsx");

    ASSERT_EQ(Esporta(Motore::Sqlite, {"--table", "T"}).stato, 0);
    const std::string prima = LeggiFile("T.xml");
    esito = Esporta(Motore::Sqlite, {"--table", "T", "--into", "T.xml", "--format", "xlsx"});
    EXPECT_EQ(esito.stato, 1);
    EXPECT_THAT(esito.errori, HasSubstr("--format xlsx contraddice il nome 'T.xml'"));
    EXPECT_EQ(LeggiFile("T.xml"), prima);
    EXPECT_FALSE(fs::exists("T.xlsx"));
}

// A refreshed worksheet keeps its place in both formats: Ordini, Clienti, Prodotti with
// Clienti refreshed stays in that order; a new worksheet goes at the end.
TEST_P(CartavoExportXlsx, ARefreshedWorksheetKeepsItsPlaceInBothFormats) {
    const Motore motore = GetParam();
    for (const std::string formato : {"xml", "xlsx"}) {
        SCOPED_TRACE(formato);
        CartellaDiLavoro cartella;
        const std::string rapporto = "rapporto." + formato;
        Esito esito = Esporta(motore, {"--output", rapporto, "--no-title",
                                       "--sheet", "Ordini", "--sql", "SELECT 1 AS \"A\"",
                                       "--sheet", "Clienti", "--sql", "SELECT 2 AS \"A\"",
                                       "--sheet", "Prodotti", "--sql", "SELECT 3 AS \"A\""});
        ASSERT_EQ(esito.stato, 0) << esito.errori;
        esito = Esporta(motore, {"--into", rapporto, "--no-title", "--sheet", "Clienti", "--sql",
                                 "SELECT 20 AS \"A\""});
        ASSERT_EQ(esito.stato, 0) << esito.errori;
        esito = Esporta(motore, {"--into", rapporto, "--no-title", "--sheet", "Nuovo", "--sql",
                                 "SELECT 4 AS \"A\""});
        ASSERT_EQ(esito.stato, 0) << esito.errori;

        std::vector<std::string> fogli;  // name=value of A2
        if (formato == "xml") {
            const CartellaLetta letta = LeggeCartella(rapporto);
            ASSERT_TRUE(letta.benFormata) << letta.errore;
            for (const auto& foglio : letta.fogli) {
                ASSERT_GE(foglio.righe.size(), 2u);
                ASSERT_FALSE(foglio.righe[1].empty());
                fogli.push_back(foglio.nome + "=" + foglio.righe[1][0]);
            }
        } else {
            const xlsxtest::Cartella letta = xlsxtest::LeggeCartella(rapporto);
            ASSERT_TRUE(letta.letta);
            for (const auto& foglio : letta.fogli) {
                const auto cella = foglio.celle.find("A2");
                ASSERT_NE(cella, foglio.celle.end()) << foglio.nome;
                fogli.push_back(foglio.nome + "=" + cella->second.testo);
            }
        }
        EXPECT_THAT(fogli, ElementsAre("Ordini=1", "Clienti=20", "Prodotti=3", "Nuovo=4"));
    }
}

INSTANTIATE_TEST_SUITE_P(Riga, CartavoExportXlsx,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

}  // namespace
