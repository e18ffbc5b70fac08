// cartavo-export's workbooks read by LibreOffice Calc (headless, a profile of the test's own):
// a result split over three worksheets, and an export built on a workbook that Calc saved. Calc
// is slow to import SpreadsheetML, so the workbooks are small. What Calc read is saved again as
// SpreadsheetML and read here with an XML parser.
#include "Diviso.h"
#include "LeggeCartella.h"
#include "Processo.h"
#include "SorgentiProva.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;
using ::testing::ElementsAre;

std::string Numeri(int n) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(n) + ") SELECT i AS \"N\", 'riga ' || i AS \"TESTO\" FROM n";
}

Esito Esporta(const std::vector<std::string>& argomenti) {
    std::vector<std::string> tutti{"--dsn", NomeSorgente(Motore::Sqlite, "export")};
    tutti.insert(tutti.end(), argomenti.begin(), argomenti.end());
    return Esegue(tutti);
}

// Calc opens the workbook and saves it as SpreadsheetML into the folder verso.
::testing::AssertionResult SalvaConCalc(const std::string& file, const std::string& verso) {
    const std::string profilo = (fs::current_path() / "profilo").string();
    const std::string comando =
        "timeout 300 soffice --headless --norestore -env:UserInstallation=file://" + profilo +
        " --infilter='MS Excel 2003 XML' --convert-to 'xml:MS Excel 2003 XML' --outdir '" +
        verso + "' '" + file + "' > soffice.log 2>&1";
    if (std::system(comando.c_str()) != 0 || !fs::exists(fs::path(verso) / fs::path(file).filename())) {
        return ::testing::AssertionFailure() << comando << "\n" << LeggiFile("soffice.log");
    }
    return ::testing::AssertionSuccess();
}

// The rows of a worksheet that hold something.
std::vector<std::vector<std::string>> Piene(const FoglioLetto& foglio) {
    std::vector<std::vector<std::string>> righe;
    for (const auto& riga : foglio.righe) {
        if (!riga.empty()) righe.push_back(riga);
    }
    return righe;
}

TEST(CartavoExportCalc, CalcReadsAResultSplitOverThreeWorksheets) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    const Esito esito =
        Esporta({"--sql", Numeri(2500), "--output", "diviso.xml", "--rows-per-sheet", "1000"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.uscita, "Esportate 2500 righe in 3 fogli nel file 'diviso.xml'\n");

    ASSERT_TRUE(SalvaConCalc("diviso.xml", "calc"));
    const CartellaLetta letta = LeggeCartella("calc/diviso.xml");
    ASSERT_TRUE(letta.benFormata) << letta.errore;
    ASSERT_THAT(letta.NomiFogli(), ElementsAre("Query", "Query (2)", "Query (3)"));
    for (std::size_t f = 0; f < kFogliDiviso; ++f) {
        SCOPED_TRACE(letta.fogli[f].nome);
        ControllaFoglioDiviso(f, Piene(letta.fogli[f]));
    }
}

TEST(CartavoExportCalc, AWorkbookSavedByCalcCanBeBuiltOn) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    fs::create_directory("origine");
    Esito esito = Esporta({"--sql", Numeri(3), "--output", "origine/cartella.xml", "--sheet",
                           "Vecchio"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    esito = Esporta({"--sql", Numeri(2), "--into", "origine/cartella.xml", "--sheet", "Query"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    // Calc saves it in its own way: prefixes, its own styles, everything on few lines.
    ASSERT_TRUE(SalvaConCalc("origine/cartella.xml", "."));
    ASSERT_THAT(LeggeCartella("cartella.xml").NomiFogli(), ElementsAre("Vecchio", "Query"));

    // One worksheet replaced, one added; the output is the workbook itself.
    esito = Esporta({"--sql", "SELECT 'nuovo' AS \"X\"", "--into", "cartella.xml"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    esito = Esporta({"--sql", "SELECT 'aggiunto' AS \"Y\"", "--into", "cartella.xml", "--sheet",
                     "Altro"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.uscita, "Esportata 1 riga in 1 foglio nel file 'cartella.xml'\n");
    EXPECT_TRUE(xlstest::IsWellFormedXml("cartella.xml"));
    ASSERT_THAT(LeggeCartella("cartella.xml").NomiFogli(), ElementsAre("Vecchio", "Query", "Altro"));

    // Calc reads all three, the kept one with its cells.
    fs::create_directory("riletta");
    ASSERT_TRUE(SalvaConCalc("cartella.xml", "riletta"));
    const CartellaLetta letta = LeggeCartella("riletta/cartella.xml");
    ASSERT_TRUE(letta.benFormata) << letta.errore;
    ASSERT_THAT(letta.NomiFogli(), ElementsAre("Vecchio", "Query", "Altro"));
    EXPECT_THAT(Piene(letta.fogli[0]),
                ElementsAre(ElementsAre("Esportazione di: cartella"), ElementsAre("N", "TESTO"),
                            ElementsAre("1", "riga 1"), ElementsAre("2", "riga 2"),
                            ElementsAre("3", "riga 3")));
    EXPECT_THAT(Piene(letta.fogli[1]),
                ElementsAre(ElementsAre("Esportazione di: cartella"), ElementsAre("X"),
                            ElementsAre("nuovo")));
    EXPECT_THAT(Piene(letta.fogli[2]),
                ElementsAre(ElementsAre("Esportazione di: cartella"), ElementsAre("Y"),
                            ElementsAre("aggiunto")));
}

}  // namespace
