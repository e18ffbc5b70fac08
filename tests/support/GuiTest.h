// Support for GoogleTest programs that need real windows.
//
// Link the target gui_test_support instead of GTest::gtest_main. Its main():
//   - starts the toolkit without running its event loop (a display is needed: run the program
//     under xvfb-run; without one it says so and fails; listing the tests needs none);
//   - turns every toolkit assert into a failure of the running test;
//   - sends the toolkit's log messages to stderr instead of message boxes;
//   - fails any modal dialog that no MessageBoxRecorder is there to answer, answering it Cancel
//     so that the run never hangs on an invisible dialog;
//   - runs the tests, then destroys the windows left over and cleans the toolkit up.
//
// Windows closed with Close() or Destroy() go away only at idle time: call
// DestroyPendingWindows() before checking that a window is gone (hold it in a wxWeakRef).
#pragma once

#include <wx/modalhook.h>
#include <wx/string.h>

#include <functional>
#include <vector>

// One modal dialog as the program asked for it.
struct RecordedBox {
    wxString message;  // a message box's text; for another dialog, its title
    wxString caption;  // a message box's caption ("Message" unless the program gave one)
    long style = 0;    // a message box's style flags (buttons, icon, centring); 0 otherwise
    bool isMessageBox = false;
};

// While an object of this class lives, every modal dialog (wxMessageBox included) is recorded
// instead of being shown and returns wxID_OK to the code that showed it. The newest recorder
// is the one that answers.
class MessageBoxRecorder : public wxModalDialogHook {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder() override;
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    const std::vector<RecordedBox>& boxes() const { return recorded; }
    void clear() { recorded.clear(); }

protected:
    int Enter(wxDialog* dialog) override;

private:
    std::vector<RecordedBox> recorded;
};

// Deletes the windows waiting for idle time to be destroyed.
void DestroyPendingWindows();

// Processes the toolkit's pending events until done() holds or half a minute has passed;
// returns done()'s last answer. For what the window system does asynchronously (focus,
// activation, sizes after a move, the pointer's place). The half minute only bounds a failing
// wait: on a busy machine the window system can take seconds, and a state that comes returns
// at once.
bool YieldUntil(const std::function<bool()>& done);
