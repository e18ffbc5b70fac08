// The real main window for the tests of its handlers: a fixture that shows it and resets the
// shared values, a recorder of message boxes, and helpers to reach its controls and the preview
// windows. Run under a display (xvfb-run), against the test services' data sources.
#pragma once

#include "Cartavo.h"
#include "MyQuery.h"
#include "SharedValues.h"

#include "GuiTest.h"
#include "SorgentiProva.h"

#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/wx.h>

#include <ostream>
#include <string>
#include <vector>

namespace finestretest {

using namespace risultatitest;

inline const wxString kMessage = wxT("Message");  // the toolkit's default caption
inline const wxString kAvviso = wxT("Avviso");

inline std::vector<MyQuery*> Anteprime() {
    std::vector<MyQuery*> finestre;
    for (wxWindow* finestra : wxTopLevelWindows) {
        if (auto* anteprima = dynamic_cast<MyQuery*>(finestra)) {
            if (!wxPendingDelete.Member(anteprima)) finestre.push_back(anteprima);
        }
    }
    return finestre;
}

// Records every message box, with whether a preview window was on screen when it came.
class Registratore : public MessageBoxRecorder {
public:
    std::vector<bool> anteprimaVisibile;

protected:
    int Enter(wxDialog* dialog) override {
        bool visibile = false;
        for (MyQuery* anteprima : Anteprime()) visibile = visibile || anteprima->IsShown();
        anteprimaVisibile.push_back(visibile);
        return MessageBoxRecorder::Enter(dialog);
    }
};

struct Messaggio {
    wxString testo;
    wxString titolo;
    bool operator==(const Messaggio& altro) const {
        return testo == altro.testo && titolo == altro.titolo;
    }
};

// A single message box.
inline std::vector<Messaggio> Solo(const wxString& testo, const wxString& titolo) {
    return {{testo, titolo}};
}

inline void PrintTo(const Messaggio& m, std::ostream* os) {
    *os << "\"" << m.testo.utf8_string() << "\" (" << m.titolo.utf8_string() << ")";
}

template <typename T>
T* FiglioDi(wxWindow* finestra) {
    for (wxWindow* figlio : finestra->GetChildren()) {
        if (auto* trovato = dynamic_cast<T*>(figlio)) return trovato;
    }
    return nullptr;
}

// Connections, texts and column descriptions as at start-up, so that no test sees another's.
inline void AzzeraValoriCondivisi() {
    if (db) wxDbFreeConnection(db);
    db = nullptr;
    DSN.clear();
    UserName.clear();
    Password.clear();
    SQL.clear();
    NomeTabella.clear();
    dbInf.reset();
    pTableInf = nullptr;
    nTables = 0;
    pDbColInf.reset();
    DbConnectInf.reset();
}

class FinestraPrincipale : public ::testing::Test {
protected:
    void SetUp() override {
        AzzeraValoriCondivisi();
        frame_ = new MyFrame(nullptr, 1, wxT("Cartavo"));
        frame_->Show();
    }

    void TearDown() override {
        for (MyQuery* anteprima : Anteprime()) anteprima->Destroy();
        frame_->Destroy();
        DestroyPendingWindows();
        AzzeraValoriCondivisi();
    }

    template <typename T>
    T* Controllo(int id) {
        T* controllo = dynamic_cast<T*>(frame_->FindWindow(id));
        EXPECT_NE(controllo, nullptr) << "no control " << id;
        return controllo;
    }

    wxTextCtrl* CasellaSql() { return Controllo<wxTextCtrl>(ID_TEXT_SELECT); }
    wxListBox* ElencoTabelle() { return Controllo<wxListBox>(ID_LIST_TABELLE); }

    void Invia(wxEventType tipo, int id, int intero = 0) {
        wxCommandEvent evento(tipo, id);
        evento.SetEventObject(frame_->FindWindow(id));
        evento.SetInt(intero);
        frame_->GetEventHandler()->ProcessEvent(evento);
    }

    void Premi(int id) { Invia(wxEVT_BUTTON, id); }

    void Connetti(const wxString& sorgente, const wxString& utente = wxEmptyString,
                  const wxString& password = wxEmptyString) {
        Controllo<wxTextCtrl>(ID_TEXT_DSN)->SetValue(sorgente);
        Controllo<wxTextCtrl>(ID_TEXT_USERNAME)->SetValue(utente);
        Controllo<wxTextCtrl>(ID_TEXT_PASSWORD)->SetValue(password);
        Premi(ID_BUTTON_CONNETTI);
    }

    // Connects to a fixture's data source and expects it to work, without a message.
    void ConnettiA(Motore motore, const std::string& fixture) {
        ASSERT_TRUE(ServiziDiProva(motore));
        Registratore registratore;
        Connetti(wxString::FromUTF8(NomeSorgente(motore, fixture)),
                 wxString::FromUTF8(UtenteDiProva(motore)),
                 wxString::FromUTF8(PasswordDiProva(motore)));
        ASSERT_NE(db, nullptr) << "cannot connect to " << NomeSorgente(motore, fixture);
        ASSERT_TRUE(registratore.boxes().empty());
    }

    // A double click on the named table (none selected when the name is empty).
    void DoppioClick(const wxString& tabella) {
        wxListBox* elenco = ElencoTabelle();
        int indice = wxNOT_FOUND;
        if (tabella.empty()) {
            elenco->SetSelection(wxNOT_FOUND);
        } else {
            indice = elenco->FindString(tabella, true);
            ASSERT_NE(indice, wxNOT_FOUND) << "no table " << tabella.utf8_string() << " listed";
            elenco->SetSelection(indice);
        }
        Invia(wxEVT_LISTBOX_DCLICK, ID_LIST_TABELLE, indice);
    }

    std::vector<wxString> Tabelle() {
        std::vector<wxString> tabelle;
        for (const wxString& nome : ElencoTabelle()->GetStrings()) tabelle.push_back(nome);
        return tabelle;
    }

    static std::vector<Messaggio> Messaggi(const MessageBoxRecorder& registratore) {
        std::vector<Messaggio> messaggi;
        for (const RecordedBox& box : registratore.boxes()) {
            EXPECT_TRUE(box.isMessageBox);
            EXPECT_TRUE(box.style & wxOK);
            EXPECT_TRUE(box.style & wxCENTRE);
            messaggi.push_back({box.message, box.caption});
        }
        return messaggi;
    }

    CartellaDiLavoro cartella_;
    MyFrame* frame_ = nullptr;
};

}  // namespace finestretest
