#include "MyQuery.h"

#include "SharedValues.h"
#include "TestoDb.h"

#include <cstring>
#include <string>

namespace {

// A value cut to the buffer may end inside a UTF-8 character: the incomplete tail is dropped,
// so that the cell is not read as ISO 8859-1 because of it.
wxString TestoTroncato(const char* valore) {
    std::size_t lunghezza = std::strlen(valore);
    const auto* bytes = reinterpret_cast<const unsigned char*>(valore);
    std::size_t inizio = lunghezza;  // start of the last character
    while (inizio > 0 && lunghezza - inizio < 3 && (bytes[inizio - 1] & 0xC0) == 0x80) --inizio;
    if (inizio > 0) {
        const unsigned char lead = bytes[inizio - 1];
        const std::size_t attesi = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (attesi > 1 && lunghezza - inizio + 1 < attesi) lunghezza = inizio - 1;
    }
    return TestoDaDb(std::string(valore, lunghezza));
}

}  // namespace

MyQuery::MyQuery(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long)
    : wxFrame(parent, id, title, pos, size, wxDEFAULT_FRAME_STYLE) {
    label_tabella = new wxStaticText(this, wxID_ANY, wxT("Tabella"));
    grid_risultato = new wxGrid(this, wxID_ANY);

    set_properties();
    do_layout();

    grid_risultato->DeleteRows(0, grid_risultato->GetNumberRows());
    grid_risultato->DeleteCols(0, grid_risultato->GetNumberCols());
    grid_risultato->SetRowLabelSize(50);
}

void MyQuery::set_properties() {
    SetTitle(wxT("Risultato della Query"));
    SetSize(wxSize(750, 570));
    SetBackgroundColour(wxColour(208, 208, 208));
    label_tabella->SetForegroundColour(wxColour(255, 0, 0));
    label_tabella->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD,
                                  false, wxEmptyString));
    grid_risultato->CreateGrid(1, 2, wxGrid::wxGridSelectCells);
    grid_risultato->EnableEditing(false);
    grid_risultato->SetMinSize(wxSize(713, 494));
}

void MyQuery::do_layout() {
    wxBoxSizer* colonna = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* riga = new wxBoxSizer(wxHORIZONTAL);
    riga->Add(label_tabella, 0, wxEXPAND | wxALL, 4);
    riga->Add(20, 20, 1, wxEXPAND | wxALL, 4);
    colonna->Add(riga, 0, wxEXPAND, 0);
    colonna->Add(grid_risultato, 6, wxEXPAND | wxALL, 4);
    SetSizer(colonna);
    Layout();
    Centre(wxBOTH);
}

void MyQuery::RiempieGrid(wxString label) {
    label_tabella->SetLabel(label);

    short numeroColonne = 0;
    if (!db->ExecSql(SQL, &pDbColInf, numeroColonne)) {
        wxMessageBox(wxT("Errore nella Query "));
        return;
    }

    wxGridUpdateLocker bloccata(grid_risultato);
    grid_risultato->InsertCols(0, numeroColonne);
    for (int c = 0; c < numeroColonne; ++c)
        grid_risultato->SetColLabelValue(c, TestoDaDb(pDbColInf[c].colName));

    char valore[kLunghezzaValoreCaricato];
    SQLLEN indicatore = 0;
    int32_t righe = 0;
    for (;;) {
        if (!db->GetNext()) {
            if (!db->EndOfData()) {
                wxMessageBox(wxString::Format(
                    wxT("Errore nella lettura dei dati: caricate solo %d righe"), righe));
            }
            return;
        }
        grid_risultato->InsertRows(righe, 1);
        for (int c = 0; c < numeroColonne; ++c) {
            const bool letto = db->GetData(static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, valore,
                                           kLunghezzaValoreCaricato, &indicatore);
            const bool troncato = !letto && db->DataTruncated();
            // After a failure other than truncation the buffer holds nothing of this value.
            if (indicatore == SQL_NULL_DATA || (!letto && !troncato)) valore[0] = '\0';
            grid_risultato->SetCellValue(righe, c,
                                         troncato ? TestoTroncato(valore) : TestoDaDb(valore));
        }
        ++righe;
        if (righe >= kMassimoRigheCaricate) {
            wxMessageBox(wxT("E' stato raggiunto il massimo di 2000 righe caricate"), wxT("Avviso"));
            return;
        }
    }
}
