// The sizer layout of the main window: where the controls sit, and where extra width and
// height go when the window is enlarged.
#include "OpenFrame.h"

#include "GuiTest.h"

#include <gtest/gtest.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Every item of the window's sizers, named by its path: "3" is the main column's fourth
// item (the work row), "3.1" the second item of that row (the SQL box).
std::map<std::string, wxRect> ItemRects(wxSizer* sizer, const std::string& prefix = "")
{
    std::map<std::string, wxRect> rects;
    const wxSizerItemList& items = sizer->GetChildren();
    int i = 0;
    for (wxSizerItem* item : items) {
        const std::string path = prefix + std::to_string(i++);
        rects[path] = item->GetRect();
        if (item->IsSizer())
            for (const auto& inner : ItemRects(item->GetSizer(), path + "."))
                rects.insert(inner);
    }
    return rects;
}

class Layout : public ShownMainWindow {
protected:
    void SetUp() override
    {
        ShownMainWindow::SetUp();
        // The window on screen, its rows laid out over its whole client area.
        ASSERT_TRUE(YieldUntil([&] {
            return frame->IsShownOnScreen() &&
                   frame->GetSizer()->GetSize() == frame->GetClientSize();
        }));
    }

    // Gives the window's client area the size asked for and lays it out again.
    void Resize(const wxSize& client)
    {
        frame->SetClientSize(client);
        YieldUntil([&] { return frame->GetClientSize() == client; });
        ASSERT_EQ(frame->GetClientSize(), client);
        frame->Layout();
    }

    // The sizer items' rectangles before and after enlarging the window by (dw, dh).
    //
    // The rows share the height in proportion to 1 : 1 : 14 : 1, but never below their own
    // minimum height; with this toolkit's fonts the 800 x 600 window is smaller than that for
    // the connection and button rows, and narrower than the connection row. So the growth is
    // measured from the smallest size at which every row has its minimum (the main sizer's
    // minimum size, which takes the proportions into account), or from 800 x 600 where that
    // is large enough.
    void Enlarge(int dw, int dh)
    {
        wxSize start = frame->GetClientSize();
        start.IncTo(frame->GetSizer()->GetMinSize());
        Resize(start);
        before = ItemRects(frame->GetSizer());
        Resize(start + wxSize(dw, dh));
        after = ItemRects(frame->GetSizer());
    }

    std::map<std::string, wxRect> before, after;
};

// Client coordinates of a control.
struct Box {
    int left, top, right, bottom;  // right and bottom: the first pixel outside
};

Box Place(wxWindow* window)
{
    const wxRect r = window->GetRect();
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

Box Place(const wxRect& r)
{
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

TEST_F(Layout, BordersPlaceTheControlsInTheirRows)
{
    OpenFrame& f = *frame;
    const int width = f.GetClientSize().x;
    std::map<std::string, wxRect> items = ItemRects(f.GetSizer());

    const Box heading = Place(f.label_titolo);
    EXPECT_EQ(heading.left, 4);
    EXPECT_EQ(heading.top, 4);

    // Connection row: everything at the top, labels 4 pixels before their box and 14 after
    // the box before, "Connetti" at the right edge.
    const Box row = Place(items["1"]);
    EXPECT_EQ(row.top, heading.bottom + 4);
    const Box dsnLabel = Place(f.label_dsn), dsn = Place(f.text_ctrl_dsn);
    const Box userLabel = Place(f.label_username), user = Place(f.text_ctrl_username);
    const Box passwordLabel = Place(f.label_password), password = Place(f.text_ctrl_password);
    const Box connetti = Place(f.button_connetti);
    EXPECT_EQ(dsnLabel.left, 10);
    EXPECT_EQ(dsn.left - dsnLabel.right, 4);
    EXPECT_EQ(userLabel.left - dsn.right, 14);
    EXPECT_EQ(user.left - userLabel.right, 4);
    EXPECT_EQ(passwordLabel.left - user.right, 14);
    EXPECT_EQ(password.left - passwordLabel.right, 4);
    EXPECT_EQ(connetti.right, width - 6);
    for (const Box& label : {dsnLabel, userLabel, passwordLabel})
        EXPECT_EQ(label.top, row.top + 10);
    for (const Box& box : {dsn, user, password})
        EXPECT_EQ(box.top, row.top + 4);
    EXPECT_EQ(connetti.top, row.top + 6);
    EXPECT_EQ(dsn.right - dsn.left, 140) << "the data source box keeps its minimum width";

    // Captions at the bottom of their row, right above the list and the SQL box.
    const Box captions = Place(items["2"]);
    const Box tabelle = Place(f.label_tabelle), select = Place(f.label_select);
    EXPECT_EQ(tabelle.bottom, captions.bottom - 4);
    EXPECT_EQ(select.bottom, captions.bottom - 4);
    EXPECT_EQ(tabelle.left, 4);
    EXPECT_EQ(select.left, tabelle.right + 8);

    // Work row: the list keeps 250 pixels, the SQL box takes the rest; both fill the height.
    const Box work = Place(items["3"]);
    const Box list = Place(f.list_box_tabelle), sql = Place(f.text_ctrl_select);
    EXPECT_EQ(work.top, captions.bottom);
    EXPECT_EQ(list.left, 4);
    EXPECT_EQ(list.right, 254);
    EXPECT_EQ(sql.left, list.right + 8);
    EXPECT_EQ(sql.right, width - 4);
    for (const Box& box : {list, sql}) {
        EXPECT_EQ(box.top, work.top + 4);
        EXPECT_EQ(box.bottom, work.bottom - 4);
    }

    // Button row: "Esporta" left, "Chiudi" right, "Vedi" between two equal spacers.
    const Box esporta = Place(f.button_esporta), vedi = Place(f.button_vedi);
    const Box chiudi = Place(f.button_chiudi);
    EXPECT_EQ(esporta.left, 4);
    EXPECT_EQ(chiudi.right, width - 4);
    EXPECT_LE(std::abs(items["4.1"].width - items["4.3"].width), 1) << "an odd pixel goes to one";
    EXPECT_EQ(vedi.left - esporta.right, items["4.1"].width + 4 + 4);
    EXPECT_EQ(chiudi.left - vedi.right, items["4.3"].width + 4 + 4);
    EXPECT_EQ(Place(items["4"]).bottom, f.GetClientSize().y) << "the rows fill the window";
}

// How much each sizer item grows when the window grows; items not named do not change.
using Growth = std::map<std::string, int>;

void ExpectGrowth(const std::map<std::string, wxRect>& before,
                  const std::map<std::string, wxRect>& after, const Growth& wider,
                  const Growth& taller)
{
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [path, was] : before) {
        SCOPED_TRACE("sizer item " + path);
        const wxRect& now = after.at(path);
        const auto w = wider.find(path);
        const auto h = taller.find(path);
        EXPECT_EQ(now.width - was.width, w == wider.end() ? 0 : w->second);
        EXPECT_EQ(now.height - was.height, h == taller.end() ? 0 : h->second);
    }
}

TEST_F(Layout, ExtraHeightGoesToTheRowsOneToOneToFourteenToOne)
{
    Enlarge(0, 170);
    const Growth taller = {
        {"1", 10}, {"2", 10}, {"3", 140}, {"4", 10},  // the four rows
        {"1.6", 10},                                  // the connection row's spacer
        {"3.0", 140}, {"3.1", 140},                   // the list and the SQL box
        {"4.1", 10}, {"4.3", 10},                     // the button row's spacers
    };
    ExpectGrowth(before, after, {}, taller);
}

TEST_F(Layout, ExtraWidthGoesToTheSqlBoxAndTheSpacers)
{
    Enlarge(200, 0);
    const Growth wider = {
        {"1", 200}, {"2", 200}, {"3", 200}, {"4", 200},  // the rows fill the width
        {"1.6", 200},                                    // the connection row's spacer
        {"3.1", 200},                                    // the SQL box
        {"4.1", 100}, {"4.3", 100},                      // the button row's spacers
    };
    ExpectGrowth(before, after, wider, {});
}

}  // namespace
