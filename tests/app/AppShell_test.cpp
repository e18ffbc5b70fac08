// The application object's start and end.
#include "CartavoApp.h"
#include "OpenFrame.h"

#include "GuiTest.h"

#include <gtest/gtest.h>
#include <wx/weakref.h>

namespace {

TEST(CartavoApp, OnInitShowsTheMainWindowAsTheTopWindow)
{
    // Constructing an application object makes it the current one, and destroying it leaves
    // none: give that role back to the test program's after both, and only call CartavoApp's
    // own overrides.
    struct KeepTestApp {
        wxAppConsole* const testApp = wxApp::GetInstance();
        void Restore() const { wxApp::SetInstance(testApp); }
        ~KeepTestApp() { Restore(); }
    } keep;
    CartavoApp app;
    keep.Restore();

    ASSERT_TRUE(app.OnInit());
    wxWeakRef<wxWindow> top(app.GetTopWindow());
    auto* frame = dynamic_cast<MyFrame*>(top.get());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetParent(), nullptr);
    EXPECT_EQ(frame->GetId(), 1);
    EXPECT_EQ(frame->GetTitle(), wxT("Cartavo"));
    EXPECT_EQ(frame->GetSize(), wxSize(800, 600));
    EXPECT_EQ(frame->GetWindowStyleFlag(), wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
    EXPECT_EQ(app.OnExit(), 0);

    app.SetTopWindow(nullptr);
    frame->Destroy();
    DestroyPendingWindows();
    EXPECT_FALSE(top);
}

}  // namespace
