/*
 * OnInit makes the main frame, which the toolkit deletes after closing, and returns true to enter
 * the event loop.
 */
#include "CartavoApp.h"

#include "Cartavo.h"

bool CartavoApp::OnInit()
{
    MyFrame* frame = new MyFrame(nullptr, 1, wxT("Cartavo"), wxDefaultPosition, wxDefaultSize,
                                 wxDEFAULT_FRAME_STYLE);
    SetTopWindow(frame);
    frame->Show();
    return true;
}

int CartavoApp::OnExit()
{
    return 0;
}
