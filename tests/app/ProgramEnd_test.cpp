// The program ends when its last top-level window is gone: "Chiudi" ends the event loop unless
// a preview window is still open.
#include "OpenFrame.h"

#include "GuiTest.h"

#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/weakref.h>

namespace {

void ClickChiudi(OpenFrame* frame)
{
    wxCommandEvent click(wxEVT_BUTTON, frame->button_chiudi->GetId());
    click.SetEventObject(frame->button_chiudi);
    frame->button_chiudi->ProcessWindowEvent(click);
}

// Runs the toolkit's event loop as the program does (OnRun, which also makes the end of the
// last top-level window end the loop); stops it after ten seconds if it has not ended by
// itself, and says whether it ended by itself.
bool RunEventLoopUntilItEnds()
{
    bool stopped = false;
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        stopped = true;
        wxTheApp->ExitMainLoop();
    });
    guard.StartOnce(10000);
    wxTheApp->OnRun();
    return !stopped;
}

TEST(ProgramEnd, ChiudiOnTheOnlyWindowEndsTheEventLoop)
{
    ASSERT_TRUE(wxTopLevelWindows.empty());
    wxWeakRef<OpenFrame> frame(new OpenFrame);
    frame->Show();
    frame->CallAfter([&] { ClickChiudi(frame); });

    EXPECT_TRUE(RunEventLoopUntilItEnds());
    EXPECT_FALSE(frame);
}

TEST(ProgramEnd, AnOpenPreviewKeepsTheProgramRunningUntilItIsClosed)
{
    ASSERT_TRUE(wxTopLevelWindows.empty());
    wxWeakRef<OpenFrame> frame(new OpenFrame);
    frame->Show();
    // Preview windows are top-level windows without a parent.
    wxWeakRef<wxFrame> preview(new wxFrame(nullptr, 1, wxT("Risultato della Query")));
    preview->Show();

    bool mainGoneWhileRunning = false;
    frame->CallAfter([&] { ClickChiudi(frame); });
    wxTimer later;
    later.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        mainGoneWhileRunning = !frame && preview;
        if (preview)
            preview->Close();
    });
    later.StartOnce(1000);

    EXPECT_TRUE(RunEventLoopUntilItEnds());
    EXPECT_TRUE(mainGoneWhileRunning) << "the loop went on after the main window was gone";
    EXPECT_FALSE(preview);
}

}  // namespace
