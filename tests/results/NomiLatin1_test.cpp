// A data source whose names and texts are ISO 8859-1 bytes (tests/fixtures/sqlite/latin1.sql):
// the table list shows them as text, and the name's own bytes go to the column lookup, the
// SELECT, the preview and the file name.
#include "FinestraPrincipale.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/grid.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace finestretest;
namespace fs = std::filesystem;

TEST_F(FinestraPrincipale, ALatin1NameKeepsItsBytesFromTheListToTheFile) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "latin1"));
    const wxString cafe = wxString::FromUTF8("caf\xC3\xA9");
    EXPECT_EQ(Tabelle(), std::vector<wxString>{cafe});

    DoppioClick(cafe);
    EXPECT_EQ(NomeTabella, "caf\xE9");
    EXPECT_EQ(SQL, "SELECT nome, citt\xE0\nFROM caf\xE9");
    EXPECT_EQ(CasellaSql()->GetValue(),
              wxString::FromUTF8("SELECT nome, citt\xC3\xA0\nFROM caf\xC3\xA9"));

    Registratore registratore;
    Premi(ID_BUTTON_VEDI);
    EXPECT_TRUE(registratore.boxes().empty());
    ASSERT_EQ(Anteprime().size(), 1u);
    EXPECT_EQ(FiglioDi<wxStaticText>(Anteprime()[0])->GetLabelText(), cafe);
    wxGrid* griglia = FiglioDi<wxGrid>(Anteprime()[0]);
    ASSERT_EQ(griglia->GetNumberRows(), 2);
    EXPECT_EQ(griglia->GetColLabelValue(1), wxString::FromUTF8("citt\xC3\xA0"));
    EXPECT_EQ(griglia->GetCellValue(0, 0), wxString::FromUTF8("Caff\xC3\xA8 Nero"));
    EXPECT_EQ(griglia->GetCellValue(0, 1), wxString::FromUTF8("Forl\xC3\xAC"));

    Premi(ID_BUTTON_ESPORTA);
    EXPECT_EQ(Messaggi(registratore),
              Solo(wxT("Sono state esportate in formato Excel 2 righe"), kMessage));
    const std::string file = "caf\xE9.xml";
    ASSERT_TRUE(fs::is_regular_file(file));
    const std::string workbook = LeggiFile(file);
    EXPECT_NE(workbook.find("<Data ss:Type=\"String\">Esportazione di: caf\xC3\xA9</Data>"),
              std::string::npos);
    EXPECT_NE(workbook.find("<Data ss:Type=\"String\">Caff\xC3\xA8 Nero</Data>"),
              std::string::npos);
    EXPECT_TRUE(xlstest::IsWellFormedXml(file));
}

TEST_F(FinestraPrincipale, AnEditedStatementGoesBackInTheDataSourcesBytes) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "latin1"));
    DoppioClick(wxString::FromUTF8("caf\xC3\xA9"));
    // A letter typed in the box, in a name and in a value of the data source.
    CasellaSql()->AppendText(wxString::FromUTF8("\nWHERE citt\xC3\xA0 = 'Cant\xC3\xB9'"));

    Registratore registratore;
    Premi(ID_BUTTON_VEDI);

    EXPECT_EQ(SQL, "SELECT nome, citt\xE0\nFROM caf\xE9\nWHERE citt\xE0 = 'Cant\xF9'");
    EXPECT_TRUE(registratore.boxes().empty());
    ASSERT_EQ(Anteprime().size(), 1u);
    wxGrid* griglia = FiglioDi<wxGrid>(Anteprime()[0]);
    ASSERT_EQ(griglia->GetNumberRows(), 1);
    EXPECT_EQ(griglia->GetCellValue(0, 0), wxT("Bar Sport"));
}

}  // namespace
