// The application object: creates and shows the main window. The program ends when its last
// top-level window (the main window or a preview window) is gone.
#pragma once

#include <wx/wx.h>

class CartavoApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
};

wxDECLARE_APP(CartavoApp);
