// The support's own promises: message boxes are recorded and answered OK, never shown, and
// closed windows go away when the pending deletions are processed.
#include "GuiTest.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/weakref.h>
#include <wx/wx.h>

TEST(MessageBoxRecorder, RecordsTextCaptionAndStyleAndAnswersOk)
{
    MessageBoxRecorder recorder;
    // The recorder answers wxID_OK for the box, which wxMessageBox hands back as wxOK.
    EXPECT_EQ(wxMessageBox(wxT("Nome Database mancante ")), wxOK);
    EXPECT_EQ(wxMessageBox(wxT("E' stato raggiunto il massimo"), wxT("Avviso")), wxOK);

    ASSERT_EQ(recorder.boxes().size(), 2u);
    EXPECT_EQ(recorder.boxes()[0].message, wxT("Nome Database mancante "));
    EXPECT_EQ(recorder.boxes()[0].caption, wxT("Message"));
    EXPECT_TRUE(recorder.boxes()[0].isMessageBox);
    EXPECT_TRUE(recorder.boxes()[0].style & wxOK);
    EXPECT_TRUE(recorder.boxes()[0].style & wxCENTRE);
    EXPECT_EQ(recorder.boxes()[1].caption, wxT("Avviso"));

    recorder.clear();
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST(MessageBoxRecorder, TheNewestRecorderAnswers)
{
    MessageBoxRecorder outer;
    {
        MessageBoxRecorder inner;
        wxMessageBox(wxT("first"));
        EXPECT_EQ(inner.boxes().size(), 1u);
    }
    wxMessageBox(wxT("second"));
    // The inner recorder has unregistered itself by now, so this box reaches the outer one. A
    // count of one also shows that "first" stopped at the inner recorder.
    ASSERT_EQ(outer.boxes().size(), 1u);
    EXPECT_EQ(outer.boxes()[0].message, wxT("second"));
}

TEST(GuiTestMain, AnUnexpectedMessageBoxFailsTheTestInsteadOfHanging)
{
    int answer = 0;
    // No recorder lives here, so the guard that main() registered answers. Its ADD_FAILURE is
    // caught by the macro, which passes only on exactly one non-fatal failure holding the text.
    EXPECT_NONFATAL_FAILURE(answer = wxMessageBox(wxT("nobody expects this")),
                            "text \"nobody expects this\"");
    EXPECT_EQ(answer, wxCANCEL);
}

TEST(GuiTestMain, AToolkitAssertFailsTheTest)
{
    // The assert goes through the handler main() installed, which reports it as a non-fatal
    // failure that the macro can catch.
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG(wxT("checked by the support")), "checked by the support");
}

TEST(DestroyPendingWindows, DeletesAClosedFrame)
{
    // The weak reference turns null when the frame is deleted, so it can be tested afterwards,
    // where a plain pointer would dangle.
    wxWeakRef<wxFrame> frame(new wxFrame(nullptr, wxID_ANY, wxT("closing")));
    frame->Show();
    frame->Close(false);
    EXPECT_TRUE(frame);  // not yet: destruction waits for idle time
    DestroyPendingWindows();
    EXPECT_FALSE(frame);
}
