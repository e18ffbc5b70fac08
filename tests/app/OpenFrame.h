// The real main window, with its controls in reach of the tests.
#pragma once

#include "Cartavo.h"
#include "GuiTest.h"

#include <gtest/gtest.h>
#include <wx/weakref.h>

class OpenFrame : public MyFrame {
public:
    explicit OpenFrame(long style = wxDEFAULT_FRAME_STYLE)
        : MyFrame(nullptr, 1, wxT("Cartavo"), wxDefaultPosition, wxDefaultSize, style)
    {
    }

    using MyFrame::button_chiudi;
    using MyFrame::button_connetti;
    using MyFrame::button_esporta;
    using MyFrame::button_vedi;
    using MyFrame::frame_statusbar;
    using MyFrame::label_dsn;
    using MyFrame::label_password;
    using MyFrame::label_select;
    using MyFrame::label_tabelle;
    using MyFrame::label_titolo;
    using MyFrame::label_username;
    using MyFrame::list_box_tabelle;
    using MyFrame::text_ctrl_dsn;
    using MyFrame::text_ctrl_password;
    using MyFrame::text_ctrl_select;
    using MyFrame::text_ctrl_username;
};

// A test with the real main window shown; the window is gone when the test ends.
class ShownMainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new OpenFrame;
        frame->Show();
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        DestroyPendingWindows();
    }

    wxWeakRef<OpenFrame> frame;
};
