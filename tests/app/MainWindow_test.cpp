// The main window as it comes out of its constructor: controls, appearance, focus, tab order,
// the sorted table list and the sizer layout.
#include "OpenFrame.h"

#include "GuiTest.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using MainWindow = ShownMainWindow;

using Member = std::function<wxWindow*(OpenFrame&)>;
// Expands to two initialisers, the member's name as a string and a lambda that fetches it, so it
// fills the fields member and get of a ControlCase together. The frame is a parameter rather than
// a capture because the table is built once, before any test has a window.
#define MEMBER(name) #name, [](OpenFrame& f) -> wxWindow* { return f.name; }

enum class Font { Default, Normal10, Bold8, Bold12, Fixed12 };

// One row of the table below, filled by position: a field added or moved here shifts each
// initialiser after it. A zero in style or absent, as the static texts have, puts no condition on
// the style bits.
struct ControlCase {
    const char* member;
    Member get;
    wxClassInfo* kind;
    int id;
    const char* label;  // the label, or a text box's initial value
    long style;         // the style bits that must be set
    long absent;        // style bits that must not be set
    const char* toolTip;
    Font font;
    wxSize minSize;
    bool grey;  // background RGB (208, 208, 208) set on the control itself
};

// Despite the name this is compared exactly: wxDefaultSize is (-1, -1), which GetMinSize returns
// while no minimum has been set, so a control that is given one fails.
const wxSize anySize = wxDefaultSize;
// Used in both directions: the SQL box must have all four bits, the one-line boxes none of them.
const long multiLine = wxTE_MULTILINE | wxTE_PROCESS_TAB | wxTE_PROCESS_ENTER | wxHSCROLL;
// The password box can't use this mask, since it must have wxTE_PASSWORD; its row lists multiLine
// and wxTE_READONLY instead.
const long textFlags = multiLine | wxTE_PASSWORD | wxTE_READONLY;

// In creation order, the status bar first.
const std::vector<ControlCase> controls = {
    {MEMBER(label_titolo), wxCLASSINFO(wxStaticText), wxID_ANY,
     "Trasforma il risultato di una Query SQL in un foglio Excel XML", 0, 0, "", Font::Bold12,
     anySize, true},
    {MEMBER(label_dsn), wxCLASSINFO(wxStaticText), wxID_ANY, "Database ODBC (DNS name):", 0, 0,
     "", Font::Default, anySize, false},
    {MEMBER(text_ctrl_dsn), wxCLASSINFO(wxTextCtrl), 1001, "", 0, textFlags,
     "Nome del driver ODBC", Font::Normal10, wxSize(140, 24), false},
    {MEMBER(label_username), wxCLASSINFO(wxStaticText), wxID_ANY, "Username:", 0, 0, "",
     Font::Default, anySize, false},
    {MEMBER(text_ctrl_username), wxCLASSINFO(wxTextCtrl), 1002, "", 0, textFlags,
     "Utente di accesso al database", Font::Normal10, anySize, false},
    {MEMBER(label_password), wxCLASSINFO(wxStaticText), wxID_ANY, "Password:", 0, 0, "",
     Font::Default, anySize, false},
    {MEMBER(text_ctrl_password), wxCLASSINFO(wxTextCtrl), 1003, "", wxTE_PASSWORD,
     multiLine | wxTE_READONLY, "Password di accesso al database", Font::Normal10, anySize,
     false},
    {MEMBER(button_connetti), wxCLASSINFO(wxButton), 1004, "Connetti", 0, 0,
     "Si connette al Database", Font::Bold8, anySize, false},
    {MEMBER(label_tabelle), wxCLASSINFO(wxStaticText), wxID_ANY,
     "Tabelle:  (doppio Click per generare la Select)", 0, 0, "", Font::Default,
     wxSize(250, 13), false},
    {MEMBER(label_select), wxCLASSINFO(wxStaticText), wxID_ANY,
     "Select SQL di estrazione dati:  (anche richiamo di StoredProcedure o copia-incolla)", 0, 0,
     "", Font::Default, anySize, false},
    {MEMBER(list_box_tabelle), wxCLASSINFO(wxListBox), 1005, "", wxLB_SINGLE | wxLB_SORT,
     wxLB_MULTIPLE | wxLB_EXTENDED, "", Font::Default, wxSize(250, 420), false},
    {MEMBER(text_ctrl_select), wxCLASSINFO(wxTextCtrl), 1006, "", multiLine,
     wxTE_PASSWORD | wxTE_READONLY, "", Font::Fixed12, anySize, false},
    {MEMBER(button_esporta), wxCLASSINFO(wxButton), 1007, "Esporta", 0, 0,
     "Esegue la Query ed esporta il risultato in formato Excel", Font::Bold8, anySize, false},
    {MEMBER(button_vedi), wxCLASSINFO(wxButton), 1008, "Vedi", 0, 0,
     "Mostra i dati risultanti della Select", Font::Bold8, anySize, false},
    {MEMBER(button_chiudi), wxCLASSINFO(wxButton), 1009, "Chiudi", 0, 0,
     "Termina l'applicazione", Font::Bold8, anySize, false},
};

// A text box keeps its content apart from its label, so it is asked for its value. The list box
// takes the second return, and its row expects an empty label.
wxString Text(wxWindow* window)
{
    if (auto* text = dynamic_cast<wxTextCtrl*>(window))
        return text->GetValue();
    return window->GetLabel();
}

void ExpectFont(wxWindow* window, Font expected)
{
    const wxFont font = window->GetFont();
    ASSERT_TRUE(font.IsOk());
    if (expected == Font::Default) {
        EXPECT_EQ(font, window->GetDefaultAttributes().font);
        return;
    }
    // Bold12 and Fixed12 both end in the last branch, 12. For Fixed12 bold is false, so that font
    // has to be 12 points, normal weight and fixed width; the other three must not be fixed width.
    const int points = expected == Font::Normal10 ? 10 : expected == Font::Bold8 ? 8 : 12;
    const bool bold = expected == Font::Bold8 || expected == Font::Bold12;
    EXPECT_EQ(font.GetPointSize(), points);
    EXPECT_EQ(font.GetWeight(), bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_FALSE(font.GetUnderlined());
    EXPECT_EQ(font.IsFixedWidth(), expected == Font::Fixed12);
}

TEST_F(MainWindow, EveryControlHasItsIdTextStyleToolTipFontAndMinimumSize)
{
    for (const ControlCase& c : controls) {
        SCOPED_TRACE(c.member);
        wxWindow* window = c.get(*frame);
        // Fatal, unlike the checks after it, because those dereference the pointer.
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->IsKindOf(c.kind)) << window->GetClassInfo()->GetClassName();
        EXPECT_EQ(window->GetParent(), frame.get());
        if (c.id == wxID_ANY)
            EXPECT_LT(window->GetId(), 0) << "static texts take an automatic id";
        else
            EXPECT_EQ(window->GetId(), c.id);
        EXPECT_EQ(Text(window), wxString::FromUTF8(c.label));
        const long style = window->GetWindowStyleFlag();
        // Other bits may be set as well: only those in style must be present and those in absent
        // missing. For the password box style is wxTE_PASSWORD, so this line holds once that bit
        // is set, whatever the rest.
        EXPECT_EQ(style & c.style, c.style) << std::hex << style;
        EXPECT_EQ(style & c.absent, 0) << std::hex << style;
        EXPECT_EQ(window->GetToolTipText(), wxString::FromUTF8(c.toolTip));
        ExpectFont(window, c.font);
        EXPECT_EQ(window->GetMinSize(), c.minSize);
        if (c.grey)
            EXPECT_EQ(window->GetBackgroundColour(), wxColour(208, 208, 208));
        else
            EXPECT_FALSE(window->UseBgCol()) << "keeps the toolkit's colours";
    }
}

// Compares pointers over the full list, so a missing, additional or swapped child fails. The rows
// of the controls table therefore can't be reordered freely: their order is part of what is
// tested.
TEST_F(MainWindow, ChildrenAreCreatedInTableOrderAfterTheStatusBar)
{
    std::vector<wxWindow*> expected = {frame->frame_statusbar};
    for (const ControlCase& c : controls)
        expected.push_back(c.get(*frame));
    const wxWindowList& children = frame->GetChildren();
    const std::vector<wxWindow*> actual(children.begin(), children.end());
    EXPECT_EQ(actual, expected);
}

TEST_F(MainWindow, TheListAndTheTextBoxesStartEmpty)
{
    EXPECT_EQ(frame->list_box_tabelle->GetCount(), 0u);
    EXPECT_TRUE(frame->text_ctrl_select->IsMultiLine());
    EXPECT_FALSE(frame->text_ctrl_dsn->IsMultiLine());
}

TEST_F(MainWindow, FrameIsGreyTitledCartavoAt800x600CentredOnTheScreen)
{
    EXPECT_EQ(frame->GetId(), 1);
    EXPECT_EQ(frame->GetTitle(), wxT("Cartavo"));
    EXPECT_EQ(frame->GetSize(), wxSize(800, 600));
    EXPECT_EQ(frame->GetBackgroundColour(), wxColour(208, 208, 208));

    // The display's origin is added, so the test also holds on a screen that doesn't start at (0,
    // 0). On a 1920 x 1080 screen at the origin the frame must sit at ((1920 - 800) / 2, (1080 -
    // 600) / 2) = (560, 240).
    const wxRect screen = wxDisplay(frame.get()).GetGeometry();
    EXPECT_EQ(frame->GetPosition(), wxPoint(screen.x + (screen.width - 800) / 2,
                                            screen.y + (screen.height - 600) / 2));
}

// Doesn't use the fixture, which builds its frame with the default style; here the constructor's
// argument has to vary.
TEST(MainWindowStyle, IsADefaultFrameWithTabTraversalWhateverTheCallerAsks)
{
    for (long asked : {long(wxDEFAULT_FRAME_STYLE), long(wxCAPTION), 0L}) {
        SCOPED_TRACE(asked);
        wxWeakRef<OpenFrame> frame(new OpenFrame(asked));
        EXPECT_EQ(frame->GetWindowStyleFlag(), wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
        // Destroy on a top-level window only queues it for deletion, so the pending windows are
        // dealt with before the weak reference is expected to be null.
        frame->Destroy();
        DestroyPendingWindows();
        EXPECT_FALSE(frame);
    }
}

TEST_F(MainWindow, StatusBarHasOneEmptyVariableFieldAndNoSizeGrip)
{
    wxStatusBar* bar = frame->frame_statusbar;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(frame->GetStatusBar(), bar);
    EXPECT_EQ(bar->GetId(), 0);
    EXPECT_EQ(bar->GetFieldsCount(), 1);
    // A width of -1 is the wxWidgets notation for a variable field with a share of one; a positive
    // number would be a fixed width in pixels.
    EXPECT_EQ(bar->GetStatusWidth(0), -1);
    EXPECT_EQ(bar->GetStatusText(0), wxString());
    EXPECT_EQ(bar->GetWindowStyleFlag() & wxSTB_SIZEGRIP, 0);
}

TEST_F(MainWindow, TheDataSourceBoxHasTheFocus)
{
    frame->Raise();
    EXPECT_TRUE(YieldUntil([&] { return wxWindow::FindFocus() == frame->text_ctrl_dsn; }))
        << "focus in " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName() : "nothing");
}

// Keys typed for real, through the window system.
class Keyboard : public MainWindow {
protected:
    // The base set-up has to run first, as frame is null until then. An assertion that fails in
    // SetUp keeps the test body from running, so the test's keys are not typed if the focus or the
    // pointer never arrives.
    void SetUp() override
    {
        MainWindow::SetUp();
        frame->Raise();
        ASSERT_TRUE(YieldUntil([&] { return wxWindow::FindFocus() == frame->text_ctrl_dsn; }));
        // Without a window manager the keyboard follows the pointer: the keys are typed once
        // the window system has it over the window.
        const wxPoint inside = frame->GetScreenPosition() + wxPoint(400, 300);
        wxUIActionSimulator().MouseMove(inside);
        ASSERT_TRUE(YieldUntil([&] { return wxGetMousePosition() == inside; }))
            << "pointer at " << wxGetMousePosition().x << "," << wxGetMousePosition().y;
    }

    // Sends one key and returns the window that has the focus afterwards. The wait's result is
    // ignored: if the focus never moves, the same window comes back and the comparison in the
    // caller reports it.
    wxWindow* Press(int key)
    {
        wxUIActionSimulator().Char(key);
        wxWindow* const was = wxWindow::FindFocus();
        YieldUntil([&] { return wxWindow::FindFocus() != was; });
        return wxWindow::FindFocus();
    }
};

TEST_F(Keyboard, TabMovesThroughTheControlsInCreationOrder)
{
    OpenFrame& f = *frame;
    // The data source box is missing because SetUp leaves the focus in it: the first Tab goes from
    // there to the user name. The list ends at the SQL box, whose wxTE_PROCESS_TAB makes a further
    // Tab text.
    const std::vector<std::pair<const char*, wxWindow*>> order = {
        {"text_ctrl_username", f.text_ctrl_username}, {"text_ctrl_password", f.text_ctrl_password},
        {"button_connetti", f.button_connetti},       {"list_box_tabelle", f.list_box_tabelle},
        {"text_ctrl_select", f.text_ctrl_select},
    };
    for (const auto& [name, next] : order)
        EXPECT_EQ(Press(WXK_TAB), next) << "expected " << name;
}

TEST_F(Keyboard, TheSqlBoxKeepsTabAndEnterAsText)
{
    wxTextCtrl* sql = frame->text_ctrl_select;
    sql->SetFocus();
    ASSERT_TRUE(YieldUntil([&] { return wxWindow::FindFocus() == sql; }));
    wxUIActionSimulator keys;
    keys.Text("a");
    keys.Char(WXK_TAB);
    keys.Text("b");
    keys.Char(WXK_RETURN);
    keys.Text("c");
    // Simulated keys arrive as events, so the text is awaited. The five characters are a, Tab, b,
    // line break and c; the line break counts as one.
    EXPECT_TRUE(YieldUntil([&] { return sql->GetValue().length() == 5; })) << sql->GetValue();
    EXPECT_EQ(sql->GetValue(), wxT("a\tb\nc"));
    EXPECT_EQ(wxWindow::FindFocus(), sql);
}

TEST_F(MainWindow, TheTableListSortsWhatIsAppended)
{
    struct Case {
        std::vector<const char*> appended;
        std::vector<const char*> shown;
    };
    // The mixed cases fix the collation: ordini2 comes before ordini_righe, and alfa before Beta,
    // where plain byte order would put the capitals first. The empty case follows filled ones, so
    // it also shows that Clear leaves nothing behind.
    const std::vector<Case> cases = {
        {{"prodotti", "clienti", "ordini", "articoli"},
         {"articoli", "clienti", "ordini", "prodotti"}},
        {{"b", "a", "b"}, {"a", "b", "b"}},  // duplicates stay
        {{"ordini_righe", "ordini", "ordini2"}, {"ordini", "ordini2", "ordini_righe"}},
        {{"Zeta", "alfa", "Beta"}, {"alfa", "Beta", "Zeta"}},
        {{}, {}},
    };
    wxListBox* list = frame->list_box_tabelle;
    for (const Case& c : cases) {
        list->Clear();
        for (const char* name : c.appended)
            list->Append(wxString::FromUTF8(name));
        std::vector<std::string> shown;
        for (unsigned i = 0; i < list->GetCount(); ++i)
            shown.push_back(list->GetString(i).utf8_string());
        EXPECT_EQ(shown, std::vector<std::string>(c.shown.begin(), c.shown.end()));
    }
}

}  // namespace
