// The program ends when its last top-level window is gone: "Chiudi" ends the event loop unless
// a preview window is still open.
#include "OpenFrame.h"

#include "GuiTest.h"

#include <gtest/gtest.h>
#include <wx/stopwatch.h>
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
// last top-level window end the loop); stops it after two minutes if it has not ended by
// itself, and says whether it ended by itself. The two minutes only bound a failing run: a
// loop that ends as it should ends long before, however busy the machine.
bool RunEventLoopUntilItEnds()
{
    bool stopped = false;
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        stopped = true;
        wxTheApp->ExitMainLoop();
    });
    guard.StartOnce(120000);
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

    // From inside the running loop, the state is looked at every 10 ms until the main window
    // is gone (it is destroyed at idle time, whenever the loop gets there); then, and only
    // then, the preview is closed. After a minute without that state the preview is closed
    // anyway, so that a failing run ends too.
    bool mainGoneWhileRunning = false;
    wxStopWatch clock;
    frame->CallAfter([&] { ClickChiudi(frame); });
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        mainGoneWhileRunning = !frame && preview;
        if (!mainGoneWhileRunning && preview && clock.Time() < 60000)
            return;
        poll.Stop();
        if (preview)
            preview->Close();
    });
    poll.Start(10);

    EXPECT_TRUE(RunEventLoopUntilItEnds());
    EXPECT_TRUE(mainGoneWhileRunning)
        << "the running loop never saw the main window gone while the preview was open";
    EXPECT_FALSE(preview);
    if (preview)  // the loop ended without it: not left for the next test
        preview->Destroy();
    DestroyPendingWindows();
}

}  // namespace
