// The demo data source (scripts/demo.sql, registered by ./run.sh as CartavoDemo) in the real main
// window: every table's generated SELECT previews and exports.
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

// One window and one connection serve all the tables in turn: the double click fills the SQL box,
// and the preview and the export then both run what the box holds. Each table must therefore leave
// no preview open for the next one.
TEST_F(FinestraPrincipale, EveryDemoTablePreviewsAndExportsWithItsGeneratedSelect) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    {
        // The braces end this recorder before the loop creates its own. It exists before Connetti,
        // so a message box raised while connecting is caught and fails the test.
        Registratore registratore;
        Connetti(wxT("CartavoDemo"));
        ASSERT_NE(db, nullptr) << "cannot connect to CartavoDemo";
        ASSERT_TRUE(registratore.boxes().empty());
    }
    const struct {
        const char* tabella;
        const char* sql;
        int colonne;
        int righe;
    } casi[] = {
        // The blank of "data iscrizione" asks for the quotes.
        {"clienti",
         "SELECT id_cliente, ragione_sociale, citta, provincia, partita_iva, \"data iscrizione\", "
         "\nfido, note\nFROM clienti",
         8, 5},
        {"ordini", "SELECT numero, id_cliente, data_ordine, consegna, stato\nFROM ordini", 5, 4},
        {"prodotti", "SELECT codice, descrizione, categoria, prezzo, giacenza\nFROM prodotti", 5,
         5},
        {"righe_ordine",
         "SELECT numero, riga, codice, quantita, prezzo, sconto\nFROM righe_ordine", 6, 6},
    };
    // The comparison of vectors is ordered, so casi must keep the order in which the window lists
    // the tables.
    std::vector<wxString> tabelle;
    for (const auto& caso : casi) tabelle.push_back(caso.tabella);
    EXPECT_EQ(Tabelle(), tabelle);  // the view is not listed

    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.tabella);
        DoppioClick(caso.tabella);
        EXPECT_EQ(CasellaSql()->GetValue(), wxString::FromUTF8(caso.sql));

        Registratore registratore;
        Premi(ID_BUTTON_VEDI);
        EXPECT_TRUE(registratore.boxes().empty());
        // An ASSERT, since the lines below index the first preview.
        ASSERT_EQ(Anteprime().size(), 1u);
        wxGrid* griglia = FiglioDi<wxGrid>(Anteprime()[0]);
        EXPECT_EQ(griglia->GetNumberCols(), caso.colonne);
        EXPECT_EQ(griglia->GetNumberRows(), caso.righe);
        // wxWidgets may put off deleting a top-level window, so the pending deletions are carried
        // out here; a preview still alive would make the next table count two.
        Anteprime()[0]->Destroy();
        DestroyPendingWindows();

        Premi(ID_BUTTON_ESPORTA);
        EXPECT_EQ(Messaggi(registratore),
                  Solo(wxString::Format(wxT("Sono state esportate in formato Excel %d righe"),
                                        caso.righe),
                       kMessage));
        const std::string file = std::string(caso.tabella) + ".xml";
        ASSERT_TRUE(fs::is_regular_file(file));
        // The search text includes the indentation and the line end, so it depends on the exact
        // layout of the workbook: clienti must give 5 matches.
        EXPECT_EQ(Conta(RigheDati(LeggiFile(file)), "   <Row>\n"),
                  static_cast<std::size_t>(caso.righe));
        EXPECT_TRUE(xlstest::IsWellFormedXml(file));
    }
}

}  // namespace
