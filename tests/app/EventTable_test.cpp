// Events reach the main window's handlers through its event table; "Chiudi" releases the open
// connection and closes the window.
#include "OpenFrame.h"

#include "GuiTest.h"
#include "MyQuery.h"
#include "SharedValues.h"

#include <gtest/gtest.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records which handler the event table called instead of doing its work.
class RoutedFrame : public OpenFrame {
public:
    // Names in the order the handlers ran. A second handler for the same event would add a second
    // name, so comparing the whole vector also catches an event delivered twice.
    std::vector<std::string> calls;

    // The table's entries point to virtual methods, so the call lands in these overrides. None of
    // them calls Skip(), so the event counts as processed and ProcessWindowEvent returns true.
    void Connette(wxCommandEvent&) override { calls.push_back("Connette"); }
    void GenSelect(wxCommandEvent&) override { calls.push_back("GenSelect"); }
    void EsportaExcel(wxCommandEvent&) override { calls.push_back("EsportaExcel"); }
    void EsegueSelect(wxCommandEvent&) override { calls.push_back("EsegueSelect"); }
    void ChiudiApp(wxCommandEvent&) override { calls.push_back("ChiudiApp"); }

    // The table as the macros built it.
    static const wxEventTable& Table() { return MyFrame::sm_eventTable; }
    // wxWidgets declares sm_eventTable protected, so a class derived from the frame has to hand
    // out both tables.
    static const wxEventTable& FrameTable() { return wxFrame::sm_eventTable; }
};

// An event as the control itself sends it: its id, the control as its object, processed from
// the control upwards.
bool Send(wxWindow* control, wxEventType type)
{
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    // A command event that the control does not process climbs to its parents, which is how it
    // reaches the frame's table. The result is true only if some handler took the event without
    // skipping it.
    return control->ProcessWindowEvent(event);
}

class EventRouting : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The weak reference turns null once the window is deleted. Destroy() on a top-level
        // window only queues the deletion, so the pending windows are cleared afterwards, before
        // the next test starts.
        if (frame)
            frame->Destroy();
        DestroyPendingWindows();
    }

    wxWeakRef<RoutedFrame> frame{new RoutedFrame};
};

TEST_F(EventRouting, EachActionReachesItsHandlerAndNothingElseIsHandled)
{
    struct Case {
        const char* what;
        // A function rather than a pointer, because the case is written without a frame and picks
        // the control out of the one it is given.
        std::function<wxWindow*(RoutedFrame&)> control;
        wxEventType type;
        const char* handler;  // empty: nobody handles it
    };
    const Case cases[] = {
        {"click on Connetti", [](RoutedFrame& f) { return f.button_connetti; }, wxEVT_BUTTON,
         "Connette"},
        {"double click in the table list", [](RoutedFrame& f) { return f.list_box_tabelle; },
         wxEVT_LISTBOX_DCLICK, "GenSelect"},
        {"click on Esporta", [](RoutedFrame& f) { return f.button_esporta; }, wxEVT_BUTTON,
         "EsportaExcel"},
        {"click on Vedi", [](RoutedFrame& f) { return f.button_vedi; }, wxEVT_BUTTON,
         "EsegueSelect"},
        {"click on Chiudi", [](RoutedFrame& f) { return f.button_chiudi; }, wxEVT_BUTTON,
         "ChiudiApp"},
        {"single click in the table list", [](RoutedFrame& f) { return f.list_box_tabelle; },
         wxEVT_LISTBOX, ""},
        {"Enter in the SQL box", [](RoutedFrame& f) { return f.text_ctrl_select; },
         wxEVT_TEXT_ENTER, ""},
        {"typing in the SQL box", [](RoutedFrame& f) { return f.text_ctrl_select; }, wxEVT_TEXT,
         ""},
        {"typing in the data source box", [](RoutedFrame& f) { return f.text_ctrl_dsn; },
         wxEVT_TEXT, ""},
        {"Enter in the password box", [](RoutedFrame& f) { return f.text_ctrl_password; },
         wxEVT_TEXT_ENTER, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One frame serves all the cases, so the names left by the case before must go first.
        frame->calls.clear();
        const bool handled = Send(c.control(*frame), c.type);
        // An empty handler starts with the terminating NUL, which gives an empty list: "Connette"
        // expects {"Connette"}, "" expects no call.
        const std::vector<std::string> expected =
            *c.handler ? std::vector<std::string>{c.handler} : std::vector<std::string>{};
        EXPECT_EQ(frame->calls, expected);
        // For the cases without a handler, the event must also come back unprocessed, not merely
        // leave the list empty.
        EXPECT_EQ(handled, !expected.empty());
    }
}

TEST(EventTable, HasFiveSingleIdEntriesInOrderOverTheFramesTable)
{
    const wxEventTable& table = RoutedFrame::Table();
    // The link to the base table is compared by address: events that the five entries do not match
    // are looked up there next.
    EXPECT_EQ(table.baseTable, &RoutedFrame::FrameTable());

    struct Entry {
        wxEventType type;
        int id;
    };
    const Entry expected[] = {
        {wxEVT_BUTTON, 1004}, {wxEVT_LISTBOX_DCLICK, 1005}, {wxEVT_BUTTON, 1007},
        {wxEVT_BUTTON, 1008}, {wxEVT_BUTTON, 1009},
    };
    // The array carries no length; an entry of type wxEVT_NULL ends it.
    const wxEventTableEntry* entry = table.entries;
    for (const Entry& e : expected) {
        SCOPED_TRACE(e.id);
        // Fatal, so that a short table stops the walk at its terminator instead of reading beyond
        // it.
        ASSERT_NE(entry->m_eventType, wxEVT_NULL) << "the table ends early";
        EXPECT_EQ(entry->m_eventType, e.type);
        EXPECT_EQ(entry->m_id, e.id);
        EXPECT_EQ(entry->m_lastId, wxID_ANY) << "no id range";
        EXPECT_EQ(entry->m_callbackUserData, nullptr);
        ++entry;
    }
    EXPECT_EQ(entry->m_eventType, wxEVT_NULL) << "more than five entries";
}

// "Chiudi" on the real window, with and without an open connection. The connections come from
// the SQLite data source of tests/fixtures/sqlite/app.sql.
class Chiudi : public ShownMainWindow {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, while TearDown still runs.
        ASSERT_NE(std::getenv("CARTAVO_TEST_SERVICES"), nullptr)
            << "these tests need the test services: scripts/test-services.sh start DIR, then "
               "source DIR/env.sh (./test.sh does both)";
        ShownMainWindow::SetUp();
    }
    void TearDown() override
    {
        ShownMainWindow::TearDown();
        // db is null when "Chiudi" has already released the connection, and freeing it again would
        // be a second release. Both variables outlive the test, so they are cleared for the next
        // one.
        if (db)
            wxDbFreeConnection(db);
        db = nullptr;
        DbConnectInf.reset();
    }

    static wxDb* Connect(wxDbConnectInf& information)
    {
        wxDb* connection = wxDbGetConnection(&information, true);
        // ASSERT_NE needs a function returning void, so this one only records the failure and the
        // tests assert on the result themselves.
        EXPECT_NE(connection, nullptr) << "cannot connect to " << information.GetDsn();
        return connection;
    }

};

const char* const dataSource = "CartavoSqlite_app";

TEST_F(Chiudi, ReleasesTheOpenConnectionOnceAndClosesTheWindow)
{
    DbConnectInf = std::make_unique<wxDbConnectInf>(nullptr, dataSource, "", "");
    db = Connect(*DbConnectInf);
    ASSERT_NE(db, nullptr);
    // Counted with the connection already open, so the click alone must lower it by one.
    const int inUse = wxDbConnectionsInUse();

    EXPECT_TRUE(Send(frame->button_chiudi, wxEVT_BUTTON));
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(wxDbConnectionsInUse(), inUse - 1);
    EXPECT_NE(DbConnectInf, nullptr) << "the connection information stays";

    DestroyPendingWindows();
    EXPECT_FALSE(frame) << "the window is gone";
    // The same count after the window's deletion shows that its destruction releases nothing more.
    EXPECT_EQ(wxDbConnectionsInUse(), inUse - 1);
}

TEST_F(Chiudi, WithoutAConnectionReleasesNothingAndClosesTheWindow)
{
    // A connection the program does not hold in db: "Chiudi" must leave it alone.
    wxDbConnectInf information(nullptr, dataSource, "", "");
    wxDb* other = Connect(information);
    ASSERT_NE(other, nullptr);
    db = nullptr;
    const int inUse = wxDbConnectionsInUse();

    EXPECT_TRUE(Send(frame->button_chiudi, wxEVT_BUTTON));
    DestroyPendingWindows();
    EXPECT_FALSE(frame);
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(wxDbConnectionsInUse(), inUse);
    // TearDown frees only what db holds, so this connection is given back here.
    wxDbFreeConnection(other);
}

TEST_F(Chiudi, ClosingTheWindowOtherwiseKeepsTheConnection)
{
    DbConnectInf = std::make_unique<wxDbConnectInf>(nullptr, dataSource, "", "");
    db = Connect(*DbConnectInf);
    ASSERT_NE(db, nullptr);
    // Kept to check that db still holds this very connection after the window has gone; TearDown
    // then frees it.
    wxDb* const open = db;
    const int inUse = wxDbConnectionsInUse();

    EXPECT_TRUE(frame->Close(false));  // as the title bar's close button does
    DestroyPendingWindows();
    EXPECT_FALSE(frame);
    EXPECT_EQ(db, open);
    EXPECT_EQ(wxDbConnectionsInUse(), inUse);
}

// The user's road through the real handlers: only the double click writes the SELECT, "Vedi"
// opens a preview window of its own, and "Chiudi" hands back the connection that "Connetti"
// opened and closes the main window alone.
TEST_F(Chiudi, AfterConnettiDoubleClickAndVediClosesOnlyTheMainWindow)
{
    OpenFrame& f = *frame;
    // Counted before connecting, unlike in the tests above: the count goes to inUse + 1 with
    // "Connetti" and back to inUse with "Chiudi".
    const int inUse = wxDbConnectionsInUse();
    // ChangeValue sets the text without sending wxEVT_TEXT.
    f.text_ctrl_dsn->ChangeValue(dataSource);
    EXPECT_TRUE(Send(f.button_connetti, wxEVT_BUTTON));
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(wxDbConnectionsInUse(), inUse + 1);
    ASSERT_EQ(f.list_box_tabelle->GetCount(), 1u);
    EXPECT_EQ(f.list_box_tabelle->GetString(0), wxT("clienti"));

    // SetSelection sends no event, and Send puts no item into its own, so the selection is made on
    // the list box first.
    f.list_box_tabelle->SetSelection(0);
    EXPECT_FALSE(Send(f.list_box_tabelle, wxEVT_LISTBOX));
    EXPECT_EQ(f.text_ctrl_select->GetValue(), wxString());
    EXPECT_TRUE(Send(f.list_box_tabelle, wxEVT_LISTBOX_DCLICK));
    EXPECT_EQ(f.text_ctrl_select->GetValue(), wxT("SELECT id, nome\nFROM clienti"));

    EXPECT_TRUE(Send(f.button_vedi, wxEVT_BUTTON));
    // Weak, so that a preview deleted along with the main window would read as null below instead
    // of leaving a dangling pointer.
    wxWeakRef<wxWindow> preview;
    for (wxWindow* window : wxTopLevelWindows)
        if (dynamic_cast<MyQuery*>(window))
            preview = window;
    ASSERT_TRUE(preview) << "Vedi opened no preview window";

    EXPECT_TRUE(Send(f.button_chiudi, wxEVT_BUTTON));
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(wxDbConnectionsInUse(), inUse);
    DestroyPendingWindows();
    EXPECT_FALSE(frame);
    ASSERT_TRUE(preview) << "the preview window stays open";
    EXPECT_TRUE(preview->IsShown());
    preview->Destroy();
}

}  // namespace
