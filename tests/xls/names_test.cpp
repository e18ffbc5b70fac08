// Worksheet names and style IDs are items of a set, compared in the form a reader of the file
// sees: converted to UTF-8, references decoded, worksheet names cut as they are written.
// Worksheets kept from a merge source count as existing.
#include "xlsExcel.h"

#include "TestSupport.h"
#include "WorkbookReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using xlstest::IsWellFormedXml;
using xlstest::StderrCapture;
using xlstest::TempFilePath;

// Part of the message xlsGetLastError gives for a name already in the set. Only this word is
// searched for, so the rest of the text may change, but a zero result for some other reason does
// not pass as a duplicate.
const std::string kDuplicate = "duplicato";

// Worksheets added one after the other, each with the result expected; the last is refused.
struct SheetCase {
    const char* label;
    // The int is what xlsAddSheet must return: -1 when the worksheet is accepted, 0 when it is
    // refused.
    std::vector<std::pair<std::string, int>> sheets;
};

TEST(Names, WorksheetNamesAreComparedAsWritten) {
    // 40 characters lose their last 9, so the first name is stored as 31 n's and the 31 n's added
    // next collide with it.
    const std::string forty(40, 'n');
    // In the upper and lower case rows a letter and its counterpart lie 0x20 apart: C3 A0 against
    // C3 80. The multiplication and division signs, C3 97 and C3 B7, lie just as far apart, so
    // folding the whole range by that offset would wrongly refuse the second. The third name of
    // that row shows that the plain a is still folded.
    const SheetCase cases[] = {
        {"ISO 8859-1 and UTF-8 of one name", {{"Citt\xE0", -1}, {"Citt\xC3\xA0", 0}}},
        {"UTF-8 and ISO 8859-1 of one name", {{"Citt\xC3\xA0", -1}, {"Citt\xE0", 0}}},
        {"a name cut to 31 bytes", {{forty, -1}, {forty.substr(0, 31), 0}}},
        {"a tab is written as a blank", {{"a\tb", -1}, {"a b", 0}}},
        {"markup, and its escaped form as text", {{"A&B", -1}, {"A&amp;B", -1}, {"A&B", 0}}},
        {"a comma is part of a name", {{"Nord,Sud", -1}, {"Nord", -1}, {"Sud", -1}, {"Nord,Sud", 0}}},
        {"names then their list", {{"Nord", -1}, {"Sud", -1}, {"Nord,Sud", -1}, {"Sud", 0}}},
        // Readers take names without regard to case: a workbook cannot hold both.
        {"names differing in case", {{"Query", -1}, {"QUERY", 0}}},
        {"ISO 8859-1 letters of UTF-8 in either case",
         {{"Citt\xC3\xA0", -1}, {"CITT\xC3\x80", 0}}},
        {"ISO 8859-1 letters given as ISO 8859-1", {{"\xC9t\xE9", -1}, {"\xE9T\xC9", 0}}},
        {"multiplication and division signs are no letters",
         {{"a\xC3\x97", -1}, {"a\xC3\xB7", -1}, {"A\xC3\x97", 0}}},
        {"letters beyond ISO 8859-1 are left as they are", {{"\xC5\x93", -1}, {"\xC5\x92", -1}}},
    };
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = TempFilePath("sheets.xml");
        // Declared before the writer and so destroyed after it: the capture still holds while the
        // writer's destructor runs.
        StderrCapture errors;
        xlsExcel writer(path, "", "");
        bool refused = false;
        for (const auto& [name, expected] : c.sheets) {
            EXPECT_EQ(expected, writer.xlsAddSheet(name)) << name;
            if (expected == 0) {
                EXPECT_NE(std::string::npos, writer.xlsGetLastError().find(kDuplicate));
                refused = true;  // the error is pending: the rest would write nothing
                break;
            }
            EXPECT_EQ(-1, writer.xlsWriteCell("x", 'S', "", "", 0, 0, 0));
        }
        // The flag is set from the expected results, so this checks the table itself: a 0 must not
        // be followed by a final -1. A row where all names are accepted gives false on both sides.
        EXPECT_EQ(c.sheets.back().second == 0, refused);
    }
}

// Style IDs: added ones with the expected result, then the IDs a cell may or may not name.
struct StyleCase {
    const char* label;
    std::vector<std::pair<std::string, int>> added;
    // Results here come from xlsWriteCell: -1 when the ID is known, 0 when it is not.
    std::vector<std::pair<std::string, int>> named;
};

TEST(Names, StyleIdsAreComparedAsWritten) {
    // Unlike worksheet names, IDs are taken with their references decoded. A&B and A&amp;B can be
    // two worksheets, but a&amp;b and a&b are one style, and &#97; is the same ID as a.
    const StyleCase cases[] = {
        {"a comma is part of an ID", {{"x,y", -1}}, {{"x,y", -1}, {"x", 0}}},
        {"the other part of it", {{"x,y", -1}}, {{"y", 0}}},
        {"an entity and the character", {{"a&amp;b", -1}, {"a&b", 0}}, {}},
        {"the character and an entity", {{"a&b", -1}}, {{"a&amp;b", -1}, {"a&b", -1}}},
        {"a character reference", {{"a", -1}, {"&#97;", 0}}, {}},
        {"ISO 8859-1 and UTF-8", {{"caff\xE8", -1}}, {{"caff\xC3\xA8", -1}}},
        {"a built-in ID by reference", {{"&#110;um", 0}}, {}},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = TempFilePath("styles.xml");
        StderrCapture errors;
        xlsExcel writer(path, "", "");
        bool refused = false;
        for (const auto& [id, expected] : c.added) {
            EXPECT_EQ(expected, writer.xlsAddStyle(writer.DefaultStyle, id)) << id;
            refused = refused || expected == 0;
        }
        // A row ends at its refusal: the error stays pending, so no worksheet or cell is tried.
        // This is why rows expecting a refused style leave their named list empty.
        if (refused) {
            EXPECT_NE(std::string::npos, writer.xlsGetLastError().find(kDuplicate));
            continue;
        }
        ASSERT_EQ(-1, writer.xlsAddSheet("Dati"));
        for (const auto& [id, expected] : c.named) {
            EXPECT_EQ(expected, writer.xlsWriteCell("x", 'S', id, "", 0, 0, 0)) << id;
            if (expected == 0) break;
        }
        writer.xlsClose();
        // The output is examined only when no error is recorded and the file opens. For other rows
        // the return values above are the whole check.
        if (writer.xlsGetLastError().empty() && std::ifstream(path)) {
            EXPECT_TRUE(IsWellFormedXml(path));
            // Every cell names a style the file defines.
            const xlstest::WorkbookRead read = xlstest::ReadWorkbook(path);
            const std::vector<std::string> defined = read.Values("Style", "ID");
            // The comparison is exact. Where a&b was added and cells name it both as a&amp;b and
            // as a&b, both cells must read back as the one defined ID.
            for (const std::string& used : read.Values("Cell", "StyleID")) {
                EXPECT_NE(defined.end(), std::find(defined.begin(), defined.end(), used)) << used;
            }
        }
    }
}

// In merge mode the names given to xlsSheetDelete are compared as written too, and a kept
// worksheet's name cannot be taken by a new one.
TEST(Names, MergeSourceNamesAsWritten) {
    const std::string n31(31, 'n');
    const std::string r35(35, 'r');  // longer than a reader keeps
    const std::string source = TempFilePath("fonte.xml");
    {
        // Binary mode keeps the bytes and line ends exactly as given here.
        std::ofstream out(source, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n"
               "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""
               " xmlns:x=\"urn:schemas-microsoft-com:office:excel\""
               " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
               " <Styles>\n  <Style ss:ID=\"Default\"/>\n </Styles>\n";
        // Names go into the markup unchanged, so they must be escaped already: A&amp;B here is the
        // worksheet the tables below call A&B. This order is also the order expected in the
        // output.
        for (const std::string& name :
             {std::string("Citt\xC3\xA0"), std::string("A&amp;B"), std::string("Q1,Q2"),
              std::string("Q1"), n31, std::string("Tenuto"), r35}) {
            out << " <Worksheet ss:Name=\"" << name << "\">\n  <Table><Row><Cell><Data"
                << " ss:Type=\"String\">" << name << "</Data></Cell></Row></Table>\n"
                << " </Worksheet>\n";
        }
        out << "</Workbook>\n";
    }
    const struct {
        const char* label;
        std::vector<std::string> deleted;
        std::string added;
        int result;
        // Left empty where the new worksheet is refused, since no output is read then. Names stand
        // as the reader returns them, decoded, and r35 in full: its 31-character start serves for
        // comparing only, the kept worksheet is not renamed.
        std::vector<std::string> kept;  // the source's worksheets in the output
    } cases[] = {
        {"ISO 8859-1 deletes its UTF-8 form", {"Citt\xE0"}, "Citt\xE0", -1,
         {"A&B", "Q1,Q2", "Q1", n31, "Tenuto", r35}},
        {"markup deletes its escaped form", {"A&B"}, "A&B", -1,
         {"Citt\xC3\xA0", "Q1,Q2", "Q1", n31, "Tenuto", r35}},
        {"a long name deletes the name it is cut to", {n31 + "eccedenza"}, "Nuovo", -1,
         {"Citt\xC3\xA0", "A&B", "Q1,Q2", "Q1", "Tenuto", r35}},
        {"a comma is part of a name", {"Q1,Q2"}, "Q1,Q2", -1,
         {"Citt\xC3\xA0", "A&B", "Q1", n31, "Tenuto", r35}},
        {"a kept worksheet's name is taken", {}, "Tenuto", 0, {}},
        {"so is one written otherwise", {"Tenuto"}, "Citt\xE0", 0, {}},
        {"and one in another case", {}, "TENUTO", 0, {}},
        {"another case deletes", {"tENUTO"}, "Tenuto", -1,
         {"Citt\xC3\xA0", "A&B", "Q1,Q2", "Q1", n31, r35}},
        {"ISO 8859-1 in capitals deletes the UTF-8 form", {"CITT\xC0"}, "Nuovo", -1,
         {"A&B", "Q1,Q2", "Q1", n31, "Tenuto", r35}},
        // A reader keeps 31 characters of a longer name.
        {"a source name longer than a reader keeps is taken by its start", {}, r35.substr(0, 31),
         0, {}},
        {"and deleted by it", {r35.substr(0, 31)}, "Nuovo", -1,
         {"Citt\xC3\xA0", "A&B", "Q1,Q2", "Q1", n31, "Tenuto"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string output = TempFilePath("unito.xml");
        StderrCapture errors;
        {
            xlsExcel writer(output, "", source);
            // Stops the whole test if the source cannot be loaded, as no row means anything
            // without it.
            ASSERT_EQ("", writer.xlsGetLastError());
            // Deletions come before the addition, because a deleted name becomes free for the new
            // worksheet. Their effect is checked through the kept list: deleting "Q1,Q2" must
            // leave "Q1" in place.
            for (const std::string& name : c.deleted) writer.xlsSheetDelete(name);
            EXPECT_EQ(c.result, writer.xlsAddSheet(c.added));
            if (c.result == 0) {
                EXPECT_NE(std::string::npos, writer.xlsGetLastError().find(kDuplicate));
                // Leaves the block too, so the writer is destroyed without xlsClose and the output
                // is not read.
                continue;
            }
            EXPECT_EQ(-1, writer.xlsWriteCell("nuovo", 'S', "", "", 0, 0, 0));
            EXPECT_EQ(-1, writer.xlsClose());
        }
        EXPECT_TRUE(IsWellFormedXml(output));
        const xlstest::WorkbookRead read = xlstest::ReadWorkbook(output);
        std::vector<std::string> names;
        for (const auto& sheet : read.sheets) names.push_back(sheet.name);
        std::vector<std::string> expected = c.kept;
        // The new worksheet follows the kept ones. Its name is expected as written: the single
        // byte E0 comes back as the pair C3 A0.
        expected.push_back(c.added.size() > 31 ? c.added.substr(0, 31)
                           : c.added == "Citt\xE0" ? "Citt\xC3\xA0"
                                                   : c.added);
        EXPECT_EQ(expected, names);
    }
}

}  // namespace
