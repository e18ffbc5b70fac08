/*
 * Builds the main window and binds its controls to their handlers. The constructor creates the
 * controls as children of the frame, set_properties then gives them colours, fonts, minimum sizes
 * and tooltips, and do_layout places them in nested sizers. Both helpers use the control pointers
 * without a check, so they must run after creation. The frame owns the controls and deletes them
 * with itself. The connection pointer db lives outside the class, and ChiudiApp gives the
 * connection up before closing.
 */
#include "Cartavo.h"

#include "IconaFinestra.h"
#include "SharedValues.h"

namespace {

const wxColour grigio(208, 208, 208);

// No face name is given, so the toolkit picks a face that suits the family.
wxFont Carattere(int points, wxFontWeight weight, wxFontFamily family = wxFONTFAMILY_DEFAULT)
{
    return wxFont(points, family, wxFONTSTYLE_NORMAL, weight, false, wxEmptyString);
}

}  // namespace

MyFrame::MyFrame(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long /*style*/)
    : wxFrame(parent, id, title, pos, size, wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL)
{
    // Creation order is the tab order.
    frame_statusbar = CreateStatusBar(1, 0, 0);
    label_titolo = new wxStaticText(
        this, wxID_ANY, wxT("Trasforma il risultato di una Query SQL in un foglio Excel XML"));
    label_dsn = new wxStaticText(this, wxID_ANY, wxT("Database ODBC (DNS name):"));
    text_ctrl_dsn = new wxTextCtrl(this, ID_TEXT_DSN, wxEmptyString);
    label_username = new wxStaticText(this, wxID_ANY, wxT("Username:"));
    text_ctrl_username = new wxTextCtrl(this, ID_TEXT_USERNAME, wxEmptyString);
    label_password = new wxStaticText(this, wxID_ANY, wxT("Password:"));
    text_ctrl_password = new wxTextCtrl(this, ID_TEXT_PASSWORD, wxEmptyString, wxDefaultPosition,
                                        wxDefaultSize, wxTE_PASSWORD);
    button_connetti = new wxButton(this, ID_BUTTON_CONNETTI, wxT("Connetti"));
    label_tabelle =
        new wxStaticText(this, wxID_ANY, wxT("Tabelle:  (doppio Click per generare la Select)"));
    label_select = new wxStaticText(
        this, wxID_ANY,
        wxT("Select SQL di estrazione dati:  (anche richiamo di StoredProcedure o copia-incolla)"));
    // The list sorts its entries, so an item's index is the one Append returns, not its order of
    // insertion.
    list_box_tabelle = new wxListBox(this, ID_LIST_TABELLE, wxDefaultPosition, wxDefaultSize, 0,
                                     nullptr, wxLB_SINGLE | wxLB_SORT);
    // Tab typed here goes into the query instead of moving to the next control, and long lines
    // scroll sideways instead of wrapping.
    text_ctrl_select =
        new wxTextCtrl(this, ID_TEXT_SELECT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                       wxTE_MULTILINE | wxTE_PROCESS_TAB | wxTE_PROCESS_ENTER | wxHSCROLL);
    button_esporta = new wxButton(this, ID_BUTTON_ESPORTA, wxT("Esporta"));
    button_vedi = new wxButton(this, ID_BUTTON_VEDI, wxT("Vedi"));
    button_chiudi = new wxButton(this, ID_BUTTON_CHIUDI, wxT("Chiudi"));

    // The properties come first because do_layout measures with them: Layout reads the fonts and
    // minimum sizes, and Centre needs the final window size.
    set_properties();
    do_layout();
}

void MyFrame::set_properties()
{
    // The title, and the size below, replace those passed to the constructor.
    SetTitle(wxT("Cartavo"));
    SetIcons(IconeCartavo());
    SetSize(wxSize(800, 600));
    SetBackgroundColour(grigio);

    // A negative width is a share of the free space, so the single field fills the whole bar.
    const int frame_statusbar_widths[] = {-1};
    frame_statusbar->SetStatusWidths(1, frame_statusbar_widths);
    const wxString frame_statusbar_fields[] = {wxEmptyString};
    // The loop indexes the array by field number: a status bar created with more fields needs as
    // many entries in frame_statusbar_fields.
    for (int i = 0; i < frame_statusbar->GetFieldsCount(); ++i)
        frame_statusbar->SetStatusText(frame_statusbar_fields[i], i);

    label_titolo->SetBackgroundColour(grigio);
    label_titolo->SetFont(Carattere(12, wxFONTWEIGHT_BOLD));

    text_ctrl_dsn->SetMinSize(wxSize(140, 24));
    text_ctrl_dsn->SetFont(Carattere(10, wxFONTWEIGHT_NORMAL));
    text_ctrl_dsn->SetToolTip(wxT("Nome del driver ODBC"));
    text_ctrl_dsn->SetFocus();

    text_ctrl_username->SetFont(Carattere(10, wxFONTWEIGHT_NORMAL));
    text_ctrl_username->SetToolTip(wxT("Utente di accesso al database"));
    text_ctrl_password->SetFont(Carattere(10, wxFONTWEIGHT_NORMAL));
    text_ctrl_password->SetToolTip(wxT("Password di accesso al database"));

    button_connetti->SetFont(Carattere(8, wxFONTWEIGHT_BOLD));
    button_connetti->SetToolTip(wxT("Si connette al Database"));

    // The caption and the list below it have the same width, so the second caption starts right
    // above the SQL box: 4 + 250 + 4 + 4 = 262 pixels from the left in both rows.
    label_tabelle->SetMinSize(wxSize(250, 13));
    list_box_tabelle->SetMinSize(wxSize(250, 420));
    text_ctrl_select->SetFont(Carattere(12, wxFONTWEIGHT_NORMAL, wxFONTFAMILY_MODERN));

    button_esporta->SetFont(Carattere(8, wxFONTWEIGHT_BOLD));
    button_esporta->SetToolTip(wxT("Esegue la Query ed esporta il risultato in formato Excel"));
    button_vedi->SetFont(Carattere(8, wxFONTWEIGHT_BOLD));
    button_vedi->SetToolTip(wxT("Mostra i dati risultanti della Select"));
    button_chiudi->SetFont(Carattere(8, wxFONTWEIGHT_BOLD));
    button_chiudi->SetToolTip(wxT("Termina l'applicazione"));
}

// Stacks the title and four rows. The title keeps its own height; the rows share the rest as 1, 1,
// 14 and 1 parts of 17, as far as their minimum heights allow. With 850 pixels left, three rows
// get 50 each and the work area 700. Each inner sizer belongs to the sizer it is added to, and the
// outer one to the frame, so none is deleted here.
void MyFrame::do_layout()
{
    wxBoxSizer* sizer_principale = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* sizer_connessione = new wxBoxSizer(wxHORIZONTAL);
    wxBoxSizer* sizer_didascalie = new wxBoxSizer(wxHORIZONTAL);
    wxBoxSizer* sizer_lavoro = new wxBoxSizer(wxHORIZONTAL);
    wxBoxSizer* sizer_bottoni = new wxBoxSizer(wxHORIZONTAL);

    sizer_principale->Add(label_titolo, 0, wxALL, 4);

    // The labels have no right border: 4 pixels from their own box, 14 from the box before.
    sizer_connessione->Add(label_dsn, 0, wxLEFT | wxTOP | wxBOTTOM, 10);
    sizer_connessione->Add(text_ctrl_dsn, 0, wxALL, 4);
    sizer_connessione->Add(label_username, 0, wxLEFT | wxTOP | wxBOTTOM, 10);
    sizer_connessione->Add(text_ctrl_username, 0, wxALL, 4);
    sizer_connessione->Add(label_password, 0, wxLEFT | wxTOP | wxBOTTOM, 10);
    sizer_connessione->Add(text_ctrl_password, 0, wxALL, 4);
    // The spacer takes all the extra width and so keeps "Connetti" at the right edge. It has no
    // alignment flag: in a row the toolkit ignores, and rejects, one.
    sizer_connessione->Add(80, 20, 1, wxEXPAND, 0);
    sizer_connessione->Add(button_connetti, 0, wxALL, 6);
    sizer_principale->Add(sizer_connessione, 1, wxEXPAND, 0);

    // The row can be taller than its captions; bottom alignment keeps them close to the controls
    // they describe.
    sizer_didascalie->Add(label_tabelle, 0, wxALL | wxALIGN_BOTTOM, 4);
    sizer_didascalie->Add(label_select, 0, wxALL | wxALIGN_BOTTOM, 4);
    sizer_principale->Add(sizer_didascalie, 1, wxEXPAND, 0);

    sizer_lavoro->Add(list_box_tabelle, 0, wxEXPAND | wxALL, 4);
    // The only item in this row with a proportion, so it takes all the width the list leaves; the
    // list stays at its minimum width.
    sizer_lavoro->Add(text_ctrl_select, 2, wxEXPAND | wxALL, 4);
    sizer_principale->Add(sizer_lavoro, 14, wxEXPAND, 0);

    sizer_bottoni->Add(button_esporta, 0, wxALL, 4);
    // Two spacers of equal proportion split the free width, 400 pixels as 200 and 200, which keeps
    // "Vedi" between the outer buttons at any window width.
    sizer_bottoni->Add(20, 20, 1, wxEXPAND, 0);
    sizer_bottoni->Add(button_vedi, 0, wxALL, 4);
    sizer_bottoni->Add(20, 20, 1, wxEXPAND, 0);
    sizer_bottoni->Add(button_chiudi, 0, wxALL, 4);
    sizer_principale->Add(sizer_bottoni, 1, wxEXPAND, 0);

    SetSizer(sizer_principale, true);
    Layout();
    Centre(wxBOTH);
}

// clang-format off
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
    EVT_BUTTON(ID_BUTTON_CONNETTI, MyFrame::Connette)
    EVT_LISTBOX_DCLICK(ID_LIST_TABELLE, MyFrame::GenSelect)
    EVT_BUTTON(ID_BUTTON_ESPORTA, MyFrame::EsportaExcel)
    EVT_BUTTON(ID_BUTTON_VEDI, MyFrame::EsegueSelect)
    EVT_BUTTON(ID_BUTTON_CHIUDI, MyFrame::ChiudiApp)
wxEND_EVENT_TABLE()
// clang-format on

void MyFrame::ChiudiApp(wxCommandEvent&)
{
    // The connection goes back to the pool; connection information, catalogue and column
    // descriptions stay as they are.
    if (db) {
        wxDbFreeConnection(db);
        // Cleared so that a second call, possible if the window stays open, does not free the same
        // connection twice.
        db = nullptr;
    }
    // Without force, a close handler may refuse; the window then stays open with db null.
    Close(false);
}
