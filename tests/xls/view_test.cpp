// The worksheet's view: rows frozen at the top and a filter over a range. Both are written with
// the worksheet's options when it ends, belong to that worksheet alone, and leave the document
// of a worksheet without them as it always was. The printed pages (title rows, one page wide)
// hold for the worksheets started after they are set.
#include "xlsExcel.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using xlstest::IsWellFormedXml;
using xlstest::ReadFile;
using xlstest::StderrCapture;
using xlstest::TempFilePath;

// The options of a worksheet without a view, from the selection to the worksheet's end.
const std::string kPlainEnd =
    "   <Selected/>\n"
    "   <ProtectObjects>False</ProtectObjects>\n"
    "   <ProtectScenarios>False</ProtectScenarios>\n"
    "  </WorksheetOptions>\n"
    " </Worksheet>\n";

std::string FrozenBelow(const std::string& row) {
    return "   <Selected/>\n"
           "   <FreezePanes/>\n"
           "   <FrozenNoSplit/>\n"
           "   <SplitHorizontal>" + row + "</SplitHorizontal>\n"
           "   <TopRowBottomPane>" + row + "</TopRowBottomPane>\n"
           "   <ActivePane>2</ActivePane>\n"
           "   <Panes>\n"
           "    <Pane>\n"
           "     <Number>3</Number>\n"
           "    </Pane>\n"
           "    <Pane>\n"
           "     <Number>2</Number>\n"
           "     <ActiveRow>" + row + "</ActiveRow>\n"
           "    </Pane>\n"
           "   </Panes>\n"
           "   <ProtectObjects>False</ProtectObjects>\n"
           "   <ProtectScenarios>False</ProtectScenarios>\n"
           "  </WorksheetOptions>\n";
}

std::string Filter(const std::string& range) {
    return "  <AutoFilter x:Range=\"" + range +
           "\" xmlns=\"urn:schemas-microsoft-com:office:excel\"/>\n";
}

struct ViewCase {
    const char* name;
    // Calls on the first worksheet "Uno", which already holds a cell in row 1.
    std::function<void(xlsExcel&)> first;
    std::string firstEnd;   // "Uno"'s options from the selection to its end
    std::string secondEnd;  // the same for "Due", started after it with one cell
};

void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

class View : public ::testing::TestWithParam<ViewCase> {};

TEST_P(View, IsWrittenWithItsWorksheetAlone) {
    const ViewCase& c = GetParam();
    const std::string path = TempFilePath("view.xml");
    StderrCapture errors;
    {
        xlsExcel writer(path, "", "");
        ASSERT_EQ(-1, writer.xlsAddSheet("Uno"));
        ASSERT_EQ(-1, writer.xlsWriteCell("a", 'S', "", "", 0, 0, 0));
        c.first(writer);
        ASSERT_EQ("", writer.xlsGetLastError());
        ASSERT_EQ(-1, writer.xlsAddSheet("Due"));
        ASSERT_EQ(-1, writer.xlsWriteCell("b", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, writer.xlsClose());
    }
    EXPECT_EQ("", errors.Take());
    const std::string document = ReadFile(path);
    const std::size_t second = document.find(" <Worksheet ss:Name=\"Due\" >\n");
    ASSERT_NE(std::string::npos, second);
    const std::string uno = document.substr(0, second);
    const std::string due = document.substr(second);
    const std::size_t unoEnd = uno.rfind("   <Selected/>\n");
    const std::size_t dueEnd = due.rfind("   <Selected/>\n");
    ASSERT_NE(std::string::npos, unoEnd);
    ASSERT_NE(std::string::npos, dueEnd);
    EXPECT_EQ(c.firstEnd, uno.substr(unoEnd));
    EXPECT_EQ(c.secondEnd + "</Workbook>\n", due.substr(dueEnd));
    EXPECT_TRUE(IsWellFormedXml(path));
}

INSTANTIATE_TEST_SUITE_P(
    Writer, View,
    ::testing::Values(
        ViewCase{"None", [](xlsExcel&) {}, kPlainEnd, kPlainEnd},
        ViewCase{"FrozenBelowTheHeader",
                 [](xlsExcel& w) { ASSERT_EQ(-1, w.xlsFreezeRows(3)); },
                 FrozenBelow("3") + " </Worksheet>\n", kPlainEnd},
        ViewCase{"FrozenThenUnfrozen",
                 [](xlsExcel& w) {
                     ASSERT_EQ(-1, w.xlsFreezeRows(3));
                     ASSERT_EQ(-1, w.xlsFreezeRows(0));
                 },
                 kPlainEnd, kPlainEnd},
        ViewCase{"FrozenTwiceTheLastCounts",
                 [](xlsExcel& w) {
                     ASSERT_EQ(-1, w.xlsFreezeRows(1));
                     ASSERT_EQ(-1, w.xlsFreezeRows(12));
                 },
                 FrozenBelow("12") + " </Worksheet>\n", kPlainEnd},
        ViewCase{"Filter",
                 [](xlsExcel& w) { ASSERT_EQ(-1, w.xlsAutoFilter(3, 1, 1003, 5)); },
                 kPlainEnd.substr(0, kPlainEnd.size() - 14) + Filter("R3C1:R1003C5") +
                     " </Worksheet>\n",
                 kPlainEnd},
        ViewCase{"FilterOfOneCellAtTheLastColumn",
                 [](xlsExcel& w) { ASSERT_EQ(-1, w.xlsAutoFilter(7, 256, 7, 256)); },
                 kPlainEnd.substr(0, kPlainEnd.size() - 14) + Filter("R7C256:R7C256") +
                     " </Worksheet>\n",
                 kPlainEnd},
        ViewCase{"FrozenAndFilteredAfterTheRows",
                 [](xlsExcel& w) {
                     ASSERT_EQ(-1, w.xlsNewLine(1, 0, ""));
                     ASSERT_EQ(-1, w.xlsWriteCell("c", 'S', "", "", 0, 0, 0));
                     ASSERT_EQ(-1, w.xlsWriteCell("d", 'S', "", "", 0, 0, 0));
                     ASSERT_EQ(-1, w.xlsAutoFilter(2, 1, 3, 2));
                     ASSERT_EQ(-1, w.xlsFreezeRows(3));
                 },
                 FrozenBelow("3") + Filter("R2C1:R3C2") + " </Worksheet>\n", kPlainEnd}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return info.param.name; });

// The view is set while the worksheet is open, before its first cell too: the column
// definitions still come first, and the view still goes to the worksheet's end.
TEST(ViewBeforeCells, LeavesTheColumnsFirst) {
    const std::string path = TempFilePath("columns.xml");
    {
        xlsExcel writer(path, "", "");
        ASSERT_EQ(-1, writer.xlsAddSheet("Uno"));
        ASSERT_EQ(-1, writer.xlsFreezeRows(1));
        ASSERT_EQ(-1, writer.xlsAutoFilter(1, 1, 1, 1));
        ASSERT_EQ(-1, writer.xlsColumn(1, 80, ""));
        ASSERT_EQ(-1, writer.xlsWriteCell("a", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, writer.xlsClose());
    }
    const std::string document = ReadFile(path);
    EXPECT_NE(std::string::npos,
              document.find("x:FullRows=\"1\">\n"
                            "   <Column ss:Index=\"1\"  ss:AutoFitWidth=\"0\" ss:Width=\"80\"/>\n"
                            "   <Row>\n"));
    EXPECT_NE(std::string::npos,
              document.find(FrozenBelow("1") + Filter("R1C1:R1C1") + " </Worksheet>\n"
                            "</Workbook>\n"));
}

// The printed pages of each worksheet as the layout stood when it started: the title rows as
// the worksheet's own Print_Titles named range before its table (the name quoted, an apostrophe
// doubled), one page wide as FitToPage with one page wide and 0 (any number) high.
TEST(PrintLayout, HoldsForTheWorksheetsStartedAfterIt) {
    const std::string path = TempFilePath("print.xml");
    StderrCapture errors;
    {
        xlsExcel writer(path, "", "");
        ASSERT_EQ(-1, writer.xlsAddSheet("Uno"));
        ASSERT_EQ(-1, writer.xlsWriteCell("a", 'S', "", "", 0, 0, 0));
        // Set while "Uno" is open: it is "Due" that has it.
        ASSERT_EQ(-1, writer.xlsPrintLayout(3, 3, true));
        ASSERT_EQ(-1, writer.xlsAddSheet("Due"));
        ASSERT_EQ(-1, writer.xlsWriteCell("b", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, writer.xlsPrintLayout(1, 2, false));
        ASSERT_EQ(-1, writer.xlsAddSheet("L'altro & co"));
        ASSERT_EQ(-1, writer.xlsWriteCell("c", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, writer.xlsPrintLayout(0, 0, false));
        ASSERT_EQ(-1, writer.xlsAddSheet("Quattro"));
        ASSERT_EQ(-1, writer.xlsWriteCell("d", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, writer.xlsClose());
    }
    EXPECT_EQ("", errors.Take());
    EXPECT_TRUE(IsWellFormedXml(path));
    const std::string document = ReadFile(path);
    // Each worksheet's text, from its start tag to the next one's.
    std::vector<std::string> fogli;
    for (std::size_t da = document.find(" <Worksheet "); da != std::string::npos;) {
        const std::size_t a = document.find(" <Worksheet ", da + 1);
        fogli.push_back(document.substr(da, a == std::string::npos ? a : a - da));
        da = a;
    }
    ASSERT_EQ(4u, fogli.size());
    const std::string fitOptions =
        "   </PageSetup>\n"
        "   <FitToPage/>\n"
        "   <Print>\n"
        "    <FitWidth>1</FitWidth>\n"
        "    <FitHeight>0</FitHeight>\n"
        "    <Gridlines/>\n"
        "   </Print>\n";
    const std::string plainOptions =
        "   </PageSetup>\n"
        "   <Print>\n"
        "    <Gridlines/>\n"
        "   </Print>\n";
    struct Caso {
        const char* foglio;
        std::string inizio;  // from the start tag to the table
        bool unaPagina;
    };
    const Caso casi[] = {
        {"Uno", " <Worksheet ss:Name=\"Uno\" >\n  <Table ", false},
        {"Due",
         " <Worksheet ss:Name=\"Due\" >\n"
         "  <Names>\n"
         "   <NamedRange ss:Name=\"Print_Titles\" ss:RefersTo=\"='Due'!R3\"/>\n"
         "  </Names>\n"
         "  <Table ",
         true},
        {"L'altro & co",
         " <Worksheet ss:Name=\"L'altro &amp; co\" >\n"
         "  <Names>\n"
         "   <NamedRange ss:Name=\"Print_Titles\" ss:RefersTo=\"='L''altro &amp; co'!R1:R2\"/>\n"
         "  </Names>\n"
         "  <Table ",
         false},
        {"Quattro", " <Worksheet ss:Name=\"Quattro\" >\n  <Table ", false},
    };
    for (std::size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(casi[n].foglio);
        EXPECT_EQ(0u, fogli[n].find(casi[n].inizio)) << fogli[n];
        EXPECT_NE(std::string::npos,
                  fogli[n].find(casi[n].unaPagina ? fitOptions : plainOptions)) << fogli[n];
        EXPECT_EQ(casi[n].unaPagina, fogli[n].find("FitToPage") != std::string::npos);
    }
}

// Title rows that are no rows are refused, and the workbook with them.
TEST(PrintLayout, RefusesRowsOutOfOrder) {
    const std::pair<int32_t, int32_t> casi[] = {{0, 3}, {3, 0}, {3, 2}, {-1, -1}, {-1, 2}};
    for (const auto& [da, a] : casi) {
        SCOPED_TRACE(std::to_string(da) + ":" + std::to_string(a));
        const std::string path = TempFilePath("print_refused.xml");
        StderrCapture errors;
        xlsExcel writer(path, "", "");
        EXPECT_EQ(0, writer.xlsPrintLayout(da, a, true));
        EXPECT_EQ("Righe dei titoli di stampa errate in xlsPrintLayout()\n",
                  writer.xlsGetLastError());
        writer.xlsAddSheet("Uno");
        writer.xlsWriteCell("a", 'S', "", "", 0, 0, 0);
        EXPECT_EQ(0, writer.xlsClose());
        EXPECT_FALSE(std::ifstream(path).good());
    }
}

}  // namespace
