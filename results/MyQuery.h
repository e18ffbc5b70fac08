// The preview window: the result of the statement in a read-only grid, at most 2000 rows.
#pragma once

#include <wx/grid.h>
#include <wx/wx.h>

#include <cstdint>

// At most this many rows are loaded into the grid; the rest is never fetched.
constexpr int kMassimoRigheCaricate = 2000;
// Buffer of one fetched value: at most 255 characters and the terminator.
constexpr int kLunghezzaValoreCaricato = 256;

class MyQuery : public wxFrame {
public:
    // The style is not used: the window always has the default frame style.
    MyQuery(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);

    // Executes the shared statement SQL on the open connection and loads its result; label
    // names the table above the grid.
    void RiempieGrid(wxString label);

private:
    void set_properties();
    void do_layout();
    // Fetches the rows of the executed statement into the grid, at most kMassimoRigheCaricate,
    // counting them in righe; false when a row or a value could not be fetched.
    bool CaricaRighe(short numeroColonne, int32_t& righe);

protected:
    wxStaticText* label_tabella;
    wxGrid* grid_risultato;
};
