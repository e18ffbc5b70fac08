// The "Esporta" button and cartavo-export --table write the same workbook: in the real main
// window (under a display), every table of the export data source is chosen with a double
// click and exported with the button, then exported by the program into another folder; the
// two files are equal byte for byte but for the creation time, and the notice of values cut is
// the same.
#include "OpenFrame.h"
#include "Processo.h"
#include "SorgentiProva.h"
#include "TestSupport.h"

#include "SharedValues.h"

#include <gmock/gmock.h>
#include <wx/wx.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;

class PulsanteERiga : public ::testing::TestWithParam<Motore> {
protected:
    void SetUp() override {
        ASSERT_TRUE(ServiziDiProva(GetParam()));
        frame_ = new OpenFrame;
        frame_->Show();
    }

    void TearDown() override {
        frame_->Destroy();
        DestroyPendingWindows();
        if (db) wxDbFreeConnection(db);
        db = nullptr;
        NomeTabella.clear();
        SQL.clear();
        pDbColInf.reset();
        dbInf.reset();
        pTableInf = nullptr;
        nTables = 0;
        DbConnectInf.reset();
    }

    void Invia(wxEventType tipo, wxWindow* controllo, int intero = 0) {
        wxCommandEvent evento(tipo, controllo->GetId());
        evento.SetEventObject(controllo);
        evento.SetInt(intero);
        frame_->GetEventHandler()->ProcessEvent(evento);
    }

    CartellaDiLavoro cartella_;
    OpenFrame* frame_ = nullptr;
};

TEST_P(PulsanteERiga, TheTablesWorkbookIsTheButtonsByteForByte) {
    const Motore motore = GetParam();
    frame_->text_ctrl_dsn->SetValue(wxString::FromUTF8(NomeSorgente(motore, "export")));
    frame_->text_ctrl_username->SetValue(wxString::FromUTF8(UtenteDiProva(motore)));
    frame_->text_ctrl_password->SetValue(wxString::FromUTF8(PasswordDiProva(motore)));
    {
        MessageBoxRecorder registratore;
        Invia(wxEVT_BUTTON, frame_->button_connetti);
        ASSERT_NE(db, nullptr);
        ASSERT_TRUE(registratore.boxes().empty());
    }
    const wxArrayString tabelle = frame_->list_box_tabelle->GetStrings();
    ASSERT_GE(tabelle.size(), 6u);
    fs::create_directory("riga");

    for (std::size_t i = 0; i < tabelle.size(); ++i) {
        const std::string tabella = tabelle[i].utf8_string();
        SCOPED_TRACE(tabella);
        frame_->list_box_tabelle->SetSelection(static_cast<int>(i));
        Invia(wxEVT_LISTBOX_DCLICK, frame_->list_box_tabelle, static_cast<int>(i));
        MessageBoxRecorder registratore;
        Invia(wxEVT_BUTTON, frame_->button_esporta);
        // The final message, after the notice of values cut when there were any.
        ASSERT_GE(registratore.boxes().size(), 1u);
        ASSERT_LE(registratore.boxes().size(), 2u);
        const std::string messaggio = registratore.boxes().back().message.utf8_string();
        const std::string avviso = registratore.boxes().size() == 2
                                       ? registratore.boxes()[0].message.utf8_string()
                                       : std::string();
        const std::string prima = "Sono state esportate in formato Excel ";
        const std::string dopo = " righe";
        ASSERT_THAT(messaggio, ::testing::StartsWith(prima));
        ASSERT_THAT(messaggio, ::testing::EndsWith(dopo));
        const std::string righe =
            messaggio.substr(prima.size(), messaggio.size() - prima.size() - dopo.size());

        std::vector<std::string> argomenti{"--dsn", NomeSorgente(motore, "export"), "--table",
                                           tabella};
        if (motore == Motore::Postgres) {
            argomenti.insert(argomenti.end(), {"--user", UtenteDiProva(motore)});
        }
        const Esito esito =
            Esegue(argomenti, {{"CARTAVO_PASSWORD", PasswordDiProva(motore)}}, "", "riga");
        ASSERT_EQ(esito.stato, 0) << esito.errori;
        EXPECT_THAT(esito.uscita, ::testing::StartsWith("Esportat"));
        EXPECT_THAT(esito.uscita, ::testing::HasSubstr(" " + righe + " rig"));
        if (avviso.empty()) {
            EXPECT_EQ(esito.errori, "");
        } else {
            EXPECT_EQ(esito.errori, "cartavo-export: " + avviso + "\n");
        }

        const std::string file = tabella + ".xml";
        const std::string pulsante = LeggiFile(file);
        ASSERT_FALSE(pulsante.empty());
        EXPECT_EQ(xlstest::MaskCreated(LeggiFile(fs::path("riga") / file)),
                  xlstest::MaskCreated(pulsante));
    }
}

INSTANTIATE_TEST_SUITE_P(Riga, PulsanteERiga, ::testing::Values(Motore::Sqlite, Motore::Postgres),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

}  // namespace
