#include "GuiTest.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>
#include <wx/wx.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

RecordedBox Describe(wxDialog* dialog)
{
    RecordedBox box;
    if (auto* messageBox = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        box.message = messageBox->GetMessage();
        box.caption = messageBox->GetTitle();
        box.style = messageBox->GetMessageDialogStyle();
        box.isMessageBox = true;
    } else {
        box.message = dialog->GetTitle();
        box.caption = dialog->GetClassInfo()->GetClassName();
    }
    return box;
}

// Registered first, so it answers only when no recorder does.
class UnexpectedDialogGuard : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        const RecordedBox box = Describe(dialog);
        ADD_FAILURE() << "unexpected modal dialog, answered Cancel: caption \""
                      << box.caption.utf8_string() << "\", text \"" << box.message.utf8_string()
                      << "\"";
        return wxID_CANCEL;
    }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    const std::string where = file.utf8_string();
    ADD_FAILURE_AT(where.c_str(), line)
        << "toolkit assert in " << func.utf8_string() << ": " << cond.utf8_string()
        << (msg.empty() ? "" : " (") << msg.utf8_string() << (msg.empty() ? "" : ")");
}

// DeletePendingObjects is protected in wxApp.
class GuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
    void DeletePendingNow() { DeletePendingObjects(); }
};

}  // namespace

MessageBoxRecorder::MessageBoxRecorder()
{
    Register();
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    Unregister();
}

int MessageBoxRecorder::Enter(wxDialog* dialog)
{
    recorded.push_back(Describe(dialog));
    return wxID_OK;
}

void DestroyPendingWindows()
{
    static_cast<GuiTestApp*>(wxTheApp)->DeletePendingNow();
}

bool YieldUntil(const std::function<bool()>& done)
{
    wxStopWatch clock;
    while (!done()) {
        if (clock.Time() > 30000)
            return done();
        wxYield();
        wxMilliSleep(10);
    }
    return true;
}

int main(int argc, char** argv)
{
    // The arguments as given, for a fresh start of this program (GoogleTest removes its own).
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);

    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))  // test discovery needs no display
        return RUN_ALL_TESTS();

    if (!wxGetEnv(wxT("DISPLAY"), nullptr) && !wxGetEnv(wxT("WAYLAND_DISPLAY"), nullptr)) {
        std::fprintf(stderr, "These tests open real windows and need a display: DISPLAY is not "
                             "set (run them under xvfb-run).\n");
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new GuiTestApp);
    if (!wxEntryStart(argc, argv)) {
        // Now and then the virtual display, busy with the other test programs, turns a start
        // away. The toolkit cannot start twice in one process, so the program starts afresh, a
        // few times, before it gives up.
        const char* const triesName = "CARTAVO_GUI_START_TRIES";
        const char* const tries = std::getenv(triesName);
        const int tried = tries ? std::atoi(tries) : 0;
        if (tried < 3) {
            std::fprintf(stderr, "The toolkit could not start; starting again.\n");
            setenv(triesName, std::to_string(tried + 1).c_str(), 1);
            ::usleep(500 * 1000);
            ::execv("/proc/self/exe", arguments.data());
        }
        std::fprintf(stderr, "The toolkit could not start (is DISPLAY a working display?).\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // As wxEntry would; the tests' application object does nothing in OnInit.
    wxTheApp->CallOnInit();

    int result;
    {
        UnexpectedDialogGuard guard;
        guard.Register();
        result = RUN_ALL_TESTS();

        const wxWindowList leftOver = wxTopLevelWindows;
        for (wxWindow* window : leftOver)
            window->Destroy();
        DestroyPendingWindows();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
