// The main window.
#pragma once

#include <wx/wx.h>

class MyFrame : public wxFrame {
public:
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
    virtual void Connette(wxCommandEvent& event);
    virtual void GenSelect(wxCommandEvent& event);
    virtual void EsportaExcel(wxCommandEvent& event);
    virtual void EsegueSelect(wxCommandEvent& event);
    virtual void ChiudiApp(wxCommandEvent& event);
};
