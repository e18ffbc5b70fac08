// The main window: the login fields, the table list, the SQL box and the four buttons.
#pragma once

#include <wx/wx.h>

// The fixed ids of the main window's controls; the event table routes by them. Static texts
// take the wildcard id and the status bar id 0.
enum {
    ID_TEXT_DSN = 1001,
    ID_TEXT_USERNAME = 1002,
    ID_TEXT_PASSWORD = 1003,
    ID_BUTTON_CONNETTI = 1004,
    ID_LIST_TABELLE = 1005,
    ID_TEXT_SELECT = 1006,
    ID_BUTTON_ESPORTA = 1007,
    ID_BUTTON_VEDI = 1008,
    ID_BUTTON_CHIUDI = 1009,
};

class MyFrame : public wxFrame {
public:
    // The style argument is not used: the window is always a default frame with tab traversal.
    MyFrame(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);

private:
    void set_properties();
    void do_layout();

protected:
    wxStatusBar* frame_statusbar;
    wxStaticText* label_titolo;
    wxStaticText* label_dsn;
    wxTextCtrl* text_ctrl_dsn;
    wxStaticText* label_username;
    wxTextCtrl* text_ctrl_username;
    wxStaticText* label_password;
    wxTextCtrl* text_ctrl_password;
    wxButton* button_connetti;
    wxStaticText* label_tabelle;
    wxStaticText* label_select;
    wxListBox* list_box_tabelle;
    wxTextCtrl* text_ctrl_select;
    wxButton* button_esporta;
    wxButton* button_vedi;
    wxButton* button_chiudi;

    wxDECLARE_EVENT_TABLE();

public:
    // Called through the event table only.
    virtual void Connette(wxCommandEvent& event);      // "Connetti"
    virtual void GenSelect(wxCommandEvent& event);     // double click in the table list
    virtual void EsportaExcel(wxCommandEvent& event);  // "Esporta"
    virtual void EsegueSelect(wxCommandEvent& event);  // "Vedi"
    virtual void ChiudiApp(wxCommandEvent& event);     // "Chiudi"
};
