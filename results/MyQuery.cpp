#include "MyQuery.h"

#include "SharedValues.h"
#include "TestoDb.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

bool Utf8(const std::string& bytes) {
    return bytes.empty() || !wxString::FromUTF8(bytes.data(), bytes.size()).empty();
}

// The text of a value cut to the buffer, shown as the whole value would be (TestoDaDb): when the
// bytes end inside a UTF-8 character of a UTF-8 value, that character's first bytes are
// dropped; when the byte that seems to start one is not followed by the rest of it, the value
// is not UTF-8, and that byte is an ISO 8859-1 character of its own. The bytes that follow the
// cut are read from the driver, a few more of the same value.
wxString TestoTroncato(wxDb& db, SQLUSMALLINT colonna, const char* valore) {
    const std::string testo = valore;
    const auto* bytes = reinterpret_cast<const unsigned char*>(testo.data());
    // The last byte that may lead a character, with only continuation bytes after it.
    std::size_t lead = testo.size();
    for (std::size_t i = testo.size(); i > 0 && testo.size() - i < 3;) {
        --i;
        if (bytes[i] >= 0xC0) lead = i;
        if (bytes[i] < 0x80 || bytes[i] >= 0xC0) break;
    }
    if (lead == testo.size()) return TestoDaDb(testo);
    const std::size_t attesi = bytes[lead] >= 0xF0 ? 4 : bytes[lead] >= 0xE0 ? 3 : 2;
    if (testo.size() - lead >= attesi) return TestoDaDb(testo);

    char seguito[8] = "";
    SQLLEN indicatore = 0;
    const bool letto =
        db.GetData(colonna, SQL_C_CHAR, seguito, sizeof seguito, &indicatore) || db.DataTruncated();
    const std::string carattere =
        testo.substr(lead) + std::string(letto && indicatore != SQL_NULL_DATA ? seguito : "")
                                 .substr(0, attesi - (testo.size() - lead));
    const std::string prima = testo.substr(0, lead);
    if (carattere.size() == attesi && Utf8(carattere) && Utf8(prima)) return TestoDaDb(prima);
    return TestoDaDb(testo);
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
    // Shown as it is: "&" marks no mnemonic here.
    label_tabella->SetLabelText(label);

    wxString messaggio;
    wxString titolo = wxMessageBoxCaptionStr;
    {
        // The driver builds no more of the result than the grid takes.
        const LimiteRighe limite(*db, kMassimoRigheCaricate);
        short numeroColonne = 0;
        if (!db->ExecSql(SQL, &pDbColInf, numeroColonne)) {
            ScriveDiagnostica(db->GetDiagnostics());
            messaggio = wxT("Errore nella Query ");
        } else {
            wxGridUpdateLocker bloccata(grid_risultato);
            grid_risultato->InsertCols(0, numeroColonne);
            for (int c = 0; c < numeroColonne; ++c)
                grid_risultato->SetColLabelValue(c, TestoDaDb(pDbColInf[c].colName));

            int32_t righe = 0;
            if (!CaricaRighe(numeroColonne, righe)) {
                messaggio = wxString::Format(
                    wxT("Errore nella lettura dei dati: caricate solo %d righe"), righe);
            } else if (righe >= kMassimoRigheCaricate) {
                messaggio = wxT("E' stato raggiunto il massimo di 2000 righe caricate");
                titolo = wxT("Avviso");
            }
        }
    }
    // The rows are loaded: the connection holds nothing while the window is open.
    db->RollbackTrans();
    if (!messaggio.empty()) wxMessageBox(messaggio, titolo);
}

bool MyQuery::CaricaRighe(short numeroColonne, int32_t& righe) {
    char valore[kLunghezzaValoreCaricato];
    SQLLEN indicatore = 0;
    // A row goes into the grid once all its values are fetched: a value that cannot be fetched
    // ends the loading without half a row.
    std::vector<wxString> riga(static_cast<std::size_t>(numeroColonne));
    while (righe < kMassimoRigheCaricate) {
        if (!db->GetNext()) {
            if (db->EndOfData()) return true;
            ScriveDiagnostica(db->GetDiagnostics());
            return false;
        }
        for (int c = 0; c < numeroColonne; ++c) {
            const auto colonna = static_cast<SQLUSMALLINT>(c + 1);
            const bool letto = db->GetData(colonna, SQL_C_CHAR, valore, kLunghezzaValoreCaricato,
                                           &indicatore);
            const bool troncato = !letto && db->DataTruncated();
            if (!letto && !troncato) {
                ScriveDiagnostica(db->GetDiagnostics());
                return false;
            }
            if (indicatore == SQL_NULL_DATA) valore[0] = '\0';
            riga[static_cast<std::size_t>(c)] =
                troncato ? TestoTroncato(*db, colonna, valore) : TestoDaDb(valore);
        }
        grid_risultato->InsertRows(righe, 1);
        for (int c = 0; c < numeroColonne; ++c)
            grid_risultato->SetCellValue(righe, c, riga[static_cast<std::size_t>(c)]);
        ++righe;
    }
    return true;
}
