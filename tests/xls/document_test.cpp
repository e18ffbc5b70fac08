// Whole documents compared with reviewed golden files, and the document-level behaviour of the
// writer: file name, author, creation time, worksheet names, closing.
#include "xlsExcel.h"

#include "TestSupport.h"
#include "WorkbookReader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using xlstest::IsWellFormedXml;
using xlstest::MaskCreated;
using xlstest::ReadFile;
using xlstest::ReadFixture;
using xlstest::StderrCapture;
using xlstest::TempFilePath;

// The fixture holds the document with its creation time already masked, so only the file just
// written goes through MaskCreated. Call it once the writer has closed, because the comparison
// covers the whole file down to the workbook's end.
void ExpectGolden(const std::string& path, const std::string& fixture) {
    const std::string expected = ReadFixture("xls/" + fixture);
    // An empty fixture counts as a missing one. ASSERT returns from this helper only, so the
    // calling test goes on to its next check.
    ASSERT_FALSE(expected.empty()) << "missing fixture " << fixture;
    EXPECT_EQ(expected, MaskCreated(ReadFile(path))) << "against " << fixture;
}

// The document is in the file only once the writer is closed: a worksheet with one cell, then
// xlsClose. What the constructor wrote is the start of the file.
void CloseWithOneCell(xlsExcel& writer) {
    // In this interface -1 means done and 0 means refused. EXPECT rather than ASSERT lets xlsClose
    // run even when an earlier call was refused.
    EXPECT_EQ(-1, writer.xlsAddSheet("Dati"));
    EXPECT_EQ(-1, writer.xlsWriteCell("x", 'S', "", "", 0, 0, 0));
    EXPECT_EQ(-1, writer.xlsClose());
}

// The prologue written by construction: the file up to the Styles end that the first worksheet
// writes.
std::string Prologue(const std::string& document) {
    // The marker itself is left out of the result. If it is not found, find gives npos and substr
    // returns the whole document, so the comparison with the fixture fails instead of an exception
    // being thrown.
    return document.substr(0, document.find(" </Styles>\n"));
}

// N is deduced from the array, so this accepts the fixed-size fields of the records but not a
// plain pointer.
template <std::size_t N>
void Set(char (&field)[N], const char* text) {
    // Strictly less than N keeps one byte for the terminator: a field of 8 takes at most 7
    // characters. A longer text fails the test and leaves the field as it was.
    ASSERT_LT(std::strlen(text), N);
    std::strcpy(field, text);
}

// Construction must leave no error, neither in xlsGetLastError nor on stderr. The file is read
// only after the close, and the worksheet that the close required is cut off by Prologue.
TEST(Document, ConstructionWritesThePrologueAndBuiltinStyles) {
    const std::string path = TempFilePath("prologue.xml");
    {
        // Declared before the writer so that whatever the constructor prints is captured.
        StderrCapture errors;
        xlsExcel writer(path, "", "");
        EXPECT_EQ("", writer.xlsGetLastError());
        EXPECT_EQ("", errors.Take());
        CloseWithOneCell(writer);
    }
    EXPECT_EQ(ReadFixture("xls/prologue.xml"), MaskCreated(Prologue(ReadFile(path))));
}

// Follows a complete export: a title, a blank row, a heading row in its own style, one data row.
// The result is compared as a whole file.
TEST(Document, TheExportOfAQueryResult) {
    const std::string path = TempFilePath("T.xml");
    // Outlives the writer's block, so the check after it also covers anything printed while the
    // writer is destroyed.
    StderrCapture errors;
    {
        xlsExcel writer(path, "", "");
        xlsSheetStruct sheet = writer.DefaultSheet;
        Set(sheet.Header, "Esportazione di: T");
        xlsStyleStruct style = writer.DefaultStyle;
        Set(style.ID, "bold");
        style.Bold = '1';
        style.Italic = '1';

        // Styles have to be added before the first worksheet, which writes the end of the Styles
        // section. The heading cells below then refer to this one by its ID, "bold".
        EXPECT_EQ(-1, writer.xlsAddStyle(style, ""));
        EXPECT_EQ(-1, writer.xlsAddSheet("Query", sheet));
        EXPECT_EQ(-1, writer.xlsWriteCell("Esportazione di: T", 'S', "", "", 0, 0, 0));
        // xlsNewLine moves down by its first argument plus one: from the title in row 1 to 1 + 1 +
        // 1 = row 3, leaving row 2 blank.
        EXPECT_EQ(-1, writer.xlsNewLine(1, 0, ""));
        EXPECT_EQ(-1, writer.xlsWriteCell("ID", 'S', "bold", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsWriteCell("NAME", 'S', "bold", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsNewLine(0, 0, ""));
        EXPECT_EQ(-1, writer.xlsWriteCell("1", 'N', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsWriteCell("abc", 'S', "", "", 0, 0, 0));
        // The data row is ended like the others, so the close comes with a new row begun and no
        // cell in it.
        EXPECT_EQ(-1, writer.xlsNewLine(0, 0, ""));
        EXPECT_EQ(-1, writer.xlsClose());
        EXPECT_EQ("", writer.xlsGetLastError());
    }
    EXPECT_EQ("", errors.Take());
    ExpectGolden(path, "export.xml");
    EXPECT_TRUE(IsWellFormedXml(path));
}

// Each worksheet declares the columns it may hold: 256 unless told more, and what the writer
// was told when the worksheet started; its rows fill the declared columns.
TEST(Document, WorksheetsDeclareTheirColumns) {
    struct Case {
        const char* sheet;
        int32_t told;      // before the worksheet; 0: nothing
        int32_t declared;  // its ss:ExpandedColumnCount
    };
    // The order of the rows matters, because the count told to the writer lasts: "Same" tells
    // nothing and expects the 300 left by "Wider". "Fewer" shows that 10 does not lower the count
    // below 256.
    const Case cases[] = {
        {"Default", 0, 256},
        {"Fewer", 10, 256},
        {"Wider", 300, 300},
        {"Same", 0, 300},  // told for the one before
        {"Widest", 16384, 16384},
    };
    const std::string path = TempFilePath("colonne.xml");
    {
        StderrCapture errors;
        xlsExcel writer(path, "", "");
        for (const Case& c : cases) {
            if (c.told != 0) {
                // ASSERT is used throughout this loop because one refusal would make the thousands
                // of cells that follow meaningless.
                ASSERT_EQ(-1, writer.xlsColumnCount(c.told));
            }
            ASSERT_EQ(-1, writer.xlsAddSheet(c.sheet));
            // The loop runs to the declared count, not the told one: "Fewer" is told 10 yet must
            // accept 256 cells in its row.
            for (int32_t column = 1; column <= c.declared; ++column) {
                ASSERT_EQ(-1, writer.xlsWriteCell("v", 'S', "", "", 0, 0, 0)) << c.sheet;
            }
        }
        ASSERT_EQ(-1, writer.xlsClose());
        EXPECT_EQ("", errors.Take());
    }
    const xlstest::WorkbookRead read = xlstest::ReadWorkbook(path);
    ASSERT_EQ("", read.error);
    const std::vector<std::string> declared = read.Values("Table", "ExpandedColumnCount");
    // Both sizes are asserted first because the loop below indexes the two lists with the
    // positions of the cases.
    ASSERT_EQ(std::size(cases), declared.size());
    ASSERT_EQ(std::size(cases), read.sheets.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(std::to_string(cases[i].declared), declared[i]) << cases[i].sheet;
        // The cells read back are counted too, so a worksheet that declares its columns but loses
        // some of the cells written to them is caught.
        EXPECT_EQ(static_cast<std::size_t>(cases[i].declared), read.sheets[i].cells.size())
            << cases[i].sheet;
    }
}

// Each record starts as a copy of DefaultStyle and changes a few fields, so a difference in the
// golden file points to those fields. The styles are added before the only worksheet, as the
// Styles section ends there.
TEST(Document, Styles) {
    const std::string path = TempFilePath("styles.xml");
    {
        xlsExcel writer(path, "", "");
        const xlsStyleStruct defaults = writer.DefaultStyle;

        xlsStyleStruct bold = defaults;  // the export's header style
        Set(bold.ID, "bold");
        bold.Bold = '1';
        bold.Italic = '1';
        // With an empty ID argument the style takes the ID in its record; the next call names the
        // style through the argument instead.
        EXPECT_EQ(-1, writer.xlsAddStyle(bold, ""));

        EXPECT_EQ(-1, writer.xlsAddStyle(defaults, "plain"));

        // A fill colour with the pattern emptied, so one of the two is still there. The nofill
        // record below empties the pattern and keeps the default colour.
        xlsStyleStruct yellow = defaults;
        Set(yellow.InteriorColor, "#FFFF00");
        Set(yellow.Pattern, "");
        EXPECT_EQ(-1, writer.xlsAddStyle(yellow, "yellow"));

        // Two sides get a weight and two keep the default, while line style and border colour are
        // left untouched.
        xlsStyleStruct boxed = defaults;
        boxed.TopWeight = 1;
        boxed.RightWeight = 2;
        EXPECT_EQ(-1, writer.xlsAddStyle(boxed, "boxed"));

        xlsStyleStruct turned = defaults;
        turned.Rotate = -90;
        EXPECT_EQ(-1, writer.xlsAddStyle(turned, "turned"));

        xlsStyleStruct full = defaults;
        Set(full.Horizontal, "Center");
        Set(full.Vertical, "Top");
        full.Indent = 2;
        full.WrapText = '1';
        // Vertical text and a rotation are set together here, so the golden file also fixes what
        // is written for that combination.
        full.VerticalText = '1';
        full.Rotate = 45;
        Set(full.LineStyle, "Dash");
        Set(full.BorderColor, "#FF0000");
        full.TopWeight = 1;
        full.BottomWeight = 2;
        full.LeftWeight = 3;
        full.RightWeight = 1;
        Set(full.FontName, "Arial");
        full.Bold = '1';
        full.Italic = '1';
        full.FontSize = 12;
        Set(full.FontColor, "#0000FF");
        Set(full.InteriorColor, "#FFFF00");
        Set(full.Pattern, "Gray50");
        Set(full.PatternColor, "#00FF00");
        Set(full.NumberFormat, "0.00");
        full.Protected = '1';
        EXPECT_EQ(-1, writer.xlsAddStyle(full, "full"));

        // Empty words fall back to their defaults; a flag other than '1' is not set; without
        // colour and pattern there is no Interior, whatever the pattern colour.
        xlsStyleStruct nofill = defaults;
        Set(nofill.ID, "nofill");
        Set(nofill.Horizontal, "");
        Set(nofill.Vertical, "");
        Set(nofill.LineStyle, "");
        nofill.LeftWeight = 4;
        nofill.Bold = 'Y';
        Set(nofill.Pattern, "");
        Set(nofill.PatternColor, "#123456");
        EXPECT_EQ(-1, writer.xlsAddStyle(nofill, ""));

        // The ID argument wins over the record's.
        xlsStyleStruct nu = defaults;
        Set(nu.ID, "ignored");
        EXPECT_EQ(-1, writer.xlsAddStyle(nu, "nu"));

        EXPECT_EQ(-1, writer.xlsAddSheet("S"));
        // A cell can still name a style after the Styles section has ended.
        EXPECT_EQ(-1, writer.xlsWriteCell("x", 'S', "full", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsClose());
    }
    ExpectGolden(path, "styles.xml");
    EXPECT_TRUE(IsWellFormedXml(path));
}

// Seven worksheets start one after another, and only the last gets a cell. Adding a worksheet must
// therefore end an empty one properly, with no call in between.
TEST(Document, PageSetupVariants) {
    const std::string path = TempFilePath("page_setup.xml");
    {
        xlsExcel writer(path, "", "");
        const xlsSheetStruct defaults = writer.DefaultSheet;

        // A margin of "0" is a value, whereas the empty margin of the next record is none; the two
        // must not be treated alike.
        xlsSheetStruct zero = defaults;
        Set(zero.TopMargin, "0");
        EXPECT_EQ(-1, writer.xlsAddSheet("Zero", zero));

        xlsSheetStruct unnamed = defaults;  // named after the sheets before it
        Set(unnamed.Name, "");
        Set(unnamed.TopMargin, "");
        // The argument and the record's Name are both empty, so a name is generated. One worksheet
        // stands before this one, which makes it Sheet1.
        EXPECT_EQ(-1, writer.xlsAddSheet("", unnamed));

        xlsSheetStruct noLayout = defaults;
        noLayout.Orientation = 'X';
        EXPECT_EQ(-1, writer.xlsAddSheet("X", noLayout));

        xlsSheetStruct portrait = defaults;
        portrait.Orientation = 'P';
        portrait.Gridlines = '0';
        Set(portrait.BottomMargin, "0.75");
        Set(portrait.LeftMargin, "0.25");
        Set(portrait.RightMargin, "0.3");
        Set(portrait.TopMargin, "2");
        EXPECT_EQ(-1, writer.xlsAddSheet("P", portrait));

        xlsSheetStruct noMargin = defaults;  // no footer, layout or gridlines either
        Set(noMargin.HeaderMargin, "");
        EXPECT_EQ(-1, writer.xlsAddSheet("NoMargin", noMargin));

        xlsSheetStruct noFooterMargin = defaults;
        Set(noFooterMargin.FooterMargin, "");
        EXPECT_EQ(-1, writer.xlsAddSheet("NoFooterMargin", noFooterMargin));

        // Header and footer are converted to UTF-8; their entities are the caller's.
        xlsSheetStruct titled = defaults;
        // E0 is an accented a in ISO-8859-1. A hex escape runs on over any hex digits after it, so
        // the space that follows is what ends it here.
        Set(titled.Header, "Vendite citt\xE0 &amp; provincia");
        Set(titled.Footer, "Pagina &amp;P di\t&amp;N");
        Set(titled.HeaderMargin, "0.3");
        Set(titled.FooterMargin, "0.4");
        EXPECT_EQ(-1, writer.xlsAddSheet("Testata", titled));
        EXPECT_EQ(-1, writer.xlsWriteCell("x", 'S', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsClose());
    }
    ExpectGolden(path, "page_setup.xml");
    EXPECT_TRUE(IsWellFormedXml(path));
}

// No style is added in this test, so the IDs num, date and txt must be among those the constructor
// writes: an unknown ID makes xlsWriteCell return 0.
TEST(Document, RowsCellsAndColumns) {
    const std::string path = TempFilePath("cells.xml");
    {
        xlsExcel writer(path, "", "");
        EXPECT_EQ(-1, writer.xlsAddSheet("Celle"));
        EXPECT_EQ(-1, writer.xlsColumn(1, 80, ""));
        EXPECT_EQ(-1, writer.xlsColumn(3, 120, "num"));
        EXPECT_EQ(-1, writer.xlsColumn(256, 0, ""));

        EXPECT_EQ(-1, writer.xlsWriteCell("abc", 'S', "", "", 0, 0, 0));
        // Lower-case type letters are accepted like the capitals, and further down the letter 'X',
        // which is no known type, is not refused either.
        EXPECT_EQ(-1, writer.xlsWriteCell("x<y & z>w", 's', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsWriteCell("3", 'n', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsWriteCell("2024-01-31T00:00:00.000", 'd', "date", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsWriteCell("q", 'X', "", "", 0, 0, 0));
        // Five cells came before and two columns are skipped, so the cell lands in 5 + 2 + 1 = 8.
        EXPECT_EQ(-1, writer.xlsWriteCell("skip", 'S', "", "", 2, 0, 0));   // column 8
        EXPECT_EQ(-1, writer.xlsWriteCell("m", 'S', "", "", 201, 2, 1));    // skip ignored
        EXPECT_EQ(-1, writer.xlsWriteCell("neg", 'S', "", "", -1, 0, 0));   // skip ignored
        // The heights 200 here and 199 in the next xlsNewLine lie on the two sides of the limit.
        EXPECT_EQ(-1, writer.xlsNewLine(0, 200, ""));                       // height ignored

        EXPECT_EQ(-1, writer.xlsWriteCell("tab\there", 'S', "", "", 0, 0, 0));
        // E8 alone is not valid UTF-8 and is taken as ISO-8859-1. The next cell holds the same
        // letter already in UTF-8, as C3 A8, which must not be converted a second time.
        EXPECT_EQ(-1, writer.xlsWriteCell("\xE8", 'S', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsWriteCell("caff\xC3\xA8", 'S', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsWriteCell("a\"b'c", 'S', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsNewLine(2, 199, "txt"));                    // row 5

        EXPECT_EQ(-1, writer.xlsWriteCell("h", 'S', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsNewLine(4, 0, ""));                         // row 10

        EXPECT_EQ(-1, writer.xlsWriteCell("a", 'S', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsWriteCell("b", 'S', "", "", 0, 0, 0));
        // The position is now row 10, column 3, as "a" and "b" took the first two columns. The
        // formula goes into that cell with an empty value.
        const std::string sum = "=SUM(" + writer.xlsGetRectangle(4, 3, 9, 3) + ")";
        EXPECT_EQ(-1, writer.xlsWriteCell("", 'N', "", sum, 0, 0, 0));
        // The sum took column 3 and one column is skipped, so this cell is in column 5. RC[-1]
        // means the cell to its left, which is the skipped column 4.
        EXPECT_EQ(-1, writer.xlsWriteCell("7", 'N', "num", "=RC[-1]", 1, 1, 0));

        // Rows without cells leave nothing, and the next row carries no index.
        EXPECT_EQ(-1, writer.xlsNewLine(0, 0, ""));
        EXPECT_EQ(-1, writer.xlsNewLine(0, 0, ""));
        EXPECT_EQ(-1, writer.xlsWriteCell("dopo", 'S', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsNewLine(250, 0, ""));  // beyond 200: counted, not written
        EXPECT_EQ(-1, writer.xlsWriteCell("lontano", 'S', "", "", 0, 0, 0));
        // The rows add up as 1, 2, 5, 10, 11, 12, then 12 + 250 + 1 = 263. The last cell took
        // column A, so the position is B. The jump counts here although it is not written.
        EXPECT_EQ("B263", writer.xlsGetPosition());
        EXPECT_EQ(-1, writer.xlsClose());
    }
    ExpectGolden(path, "cells.xml");
    EXPECT_TRUE(IsWellFormedXml(path));
}

// The written time is read back as UTC and must fall between two clock readings. Kolkata is 5
// hours 30 minutes ahead, so a local time would come out 19800 seconds too late and fail the upper
// bound.
TEST(Document, CreationTimeIsUtc) {
    // In a zone far from UTC a local time would show.
    const char* previous = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer from getenv. After that, the
    // pointer only tells whether TZ was set at all.
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "Asia/Kolkata", 1);
    ::tzset();

    const std::string path = TempFilePath("created.xml");
    // Times are in whole seconds, as in the file, so the bounds are inclusive and no tolerance is
    // needed.
    const std::time_t before = std::time(nullptr);
    {
        xlsExcel writer(path, "", "");
        CloseWithOneCell(writer);
    }
    const std::time_t after = std::time(nullptr);

    // An unset TZ is not the same as an empty one, so it is removed again rather than set to "".
    // The zone is restored before the first ASSERT, which could leave the test early and pass the
    // zone on to later tests.
    if (previous) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();

    const std::string document = ReadFile(path);
    const std::string open = "\n  <Created>";
    const std::size_t at = document.find(open);
    ASSERT_NE(std::string::npos, at);
    // 20 is the length of a time such as 2010-06-15T08:30:00Z. The check that follows expects the
    // closing tag right after it, so a longer value fails.
    const std::string value = document.substr(at + open.size(), 20);
    EXPECT_EQ("</Created>\n", document.substr(at + open.size() + 20, 11));
    // The shape 2010-06-15T08:30:00Z: d for a digit, every other character as it stands.
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    // The loop indexes value by the positions of shape, so the lengths must agree first.
    ASSERT_EQ(shape.size(), value.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd') {
            EXPECT_TRUE(value[i] >= '0' && value[i] <= '9') << value;
        } else {
            EXPECT_EQ(shape[i], value[i]) << value;
        }
    }
    std::tm written{};
    // std::tm counts years from 1900 and months from 0: 2010-06 becomes 110 and 5.
    written.tm_year = std::stoi(value.substr(0, 4)) - 1900;
    written.tm_mon = std::stoi(value.substr(5, 2)) - 1;
    written.tm_mday = std::stoi(value.substr(8, 2));
    written.tm_hour = std::stoi(value.substr(11, 2));
    written.tm_min = std::stoi(value.substr(14, 2));
    written.tm_sec = std::stoi(value.substr(17, 2));
    // timegm takes the fields as UTC whatever the zone of the process; mktime would apply the
    // local offset.
    const std::time_t writtenTime = ::timegm(&written);
    EXPECT_GE(writtenTime, before);
    EXPECT_LE(writtenTime, after);
}

// The default file name is relative, so the test moves into a new, empty directory, where the file
// cannot meet one of the same name.
TEST(Document, EmptyFileNameAndAuthorTakeTheDefault) {
    // An array rather than a pointer to a literal, because mkdtemp writes the final name over the
    // X characters.
    char directory[] = "/tmp/cartavo_xls_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(directory));
    char previous[4096];
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof previous));
    ASSERT_EQ(0, ::chdir(directory));
    {
        xlsExcel writer("", "", "");
        CloseWithOneCell(writer);
    }
    // Read before going back to the previous directory, since the relative name only leads to the
    // file from here. The file is then removed ahead of its directory, because rmdir accepts only
    // an empty one.
    const std::string document = Prologue(ReadFile("ExcelExport"));
    ::unlink("ExcelExport");
    ASSERT_EQ(0, ::chdir(previous));
    ::rmdir(directory);

    // The same fixture as for a writer given a path: the choice of file name leaves no trace in
    // the prologue.
    EXPECT_EQ(ReadFixture("xls/prologue.xml"), MaskCreated(document));
}

TEST(Document, AuthorIsWrittenEscapedAndInUtf8) {
    const std::string path = TempFilePath("author.xml");
    {
        // One value covers every conversion expected below: the markup characters become entities,
        // the ISO-8859-1 byte E0 becomes C3 A0, and the tab becomes a space.
        xlsExcel writer(path, "Rossi & <Figli> \"srl\" citt\xE0\tnord", "");
        CloseWithOneCell(writer);
    }
    const std::string document = ReadFile(path);
    EXPECT_NE(std::string::npos,
              document.find("  <LastAuthor>Rossi &amp; &lt;Figli&gt; &quot;srl&quot; "
                            "citt\xC3\xA0 nord</LastAuthor>\n"));
}

// Sheet names: whole-name comparison, generated names, and the 31-character limit.
TEST(Document, SheetNames) {
    const std::string path = TempFilePath("names.xml");
    StderrCapture errors;
    // The writer is still alive when the file is read further down, so xlsClose by itself must
    // have put the document in place.
    xlsExcel writer(path, "", "");
    // With this record an empty name argument yields "Sheet" and the number of worksheets before
    // it: 0 for the first, 5 for the sixth. Without a record, the empty argument takes the name in
    // DefaultSheet.
    xlsSheetStruct unnamed = writer.DefaultSheet;
    Set(unnamed.Name, "");

    EXPECT_EQ(-1, writer.xlsAddSheet("", unnamed));  // Sheet0
    // The two names after this one are its beginning and its end. A search for part of a name
    // would take them for duplicates.
    EXPECT_EQ(-1, writer.xlsAddSheet("Dati2"));
    EXPECT_EQ(-1, writer.xlsAddSheet("Dati"));      // not the same as Dati2
    EXPECT_EQ(-1, writer.xlsAddSheet("ati2"));
    EXPECT_EQ(-1, writer.xlsAddSheet(""));          // NoName, from DefaultSheet
    EXPECT_EQ(-1, writer.xlsAddSheet("", unnamed));  // Sheet5
    EXPECT_EQ(-1, writer.xlsAddSheet(std::string(40, 'n')));
    // An accented name in UTF-8 is cut between characters: 15 two-byte letters fit in 31.
    std::string accented;
    for (int i = 0; i < 20; ++i) accented += "\xC3\xA8";
    EXPECT_EQ(-1, writer.xlsAddSheet(accented));
    EXPECT_EQ(-1, writer.xlsWriteCell("x", 'S', "", "", 0, 0, 0));
    EXPECT_EQ(-1, writer.xlsClose());
    EXPECT_EQ("", errors.Take());

    const std::string document = ReadFile(path);
    std::string fifteen;
    for (int i = 0; i < 15; ++i) fifteen += "\xC3\xA8";
    for (const std::string& name : {std::string("Sheet0"), std::string("Dati2"),
                                    std::string("Dati"), std::string("ati2"),
                                    std::string("NoName"), std::string("Sheet5"),
                                    std::string(31, 'n'), fifteen}) {
        // The closing quote is part of the search, so a name that was not cut would not match. The
        // default header repeats the name and must carry the same cut form.
        EXPECT_NE(std::string::npos, document.find(" <Worksheet ss:Name=\"" + name + "\" >\n"))
            << name;
        EXPECT_NE(std::string::npos,
                  document.find("x:Data=\"Foglio Excel '" + name + "' generato automaticamente\""))
            << name;
    }
    EXPECT_EQ(std::string::npos, document.find(std::string(32, 'n')));
    EXPECT_TRUE(IsWellFormedXml(path));
}

// An error leaves the document unfinished: it never takes the output's name, and a file that
// was there stays as it was.
TEST(Document, EveryErrorLeavesTheFileAsItWasAndCloseStillEndsTheWriter) {
    const std::string path = TempFilePath("after_error.xml");
    const std::string earlier = "<earlier/>\n";
    {
        // The block closes the stream, so the earlier content is on disk before the writer is
        // constructed.
        std::ofstream out(path, std::ios::binary);
        out << earlier;
    }
    StderrCapture errors;
    {
        xlsExcel writer(path, "", "");
        EXPECT_EQ(-1, writer.xlsAddSheet("Dati"));
        EXPECT_EQ(-1, writer.xlsWriteCell("prima", 'S', "", "", 0, 0, 0));
        // No style has the ID "nessuno", so this cell is refused. The successful calls that follow
        // must not clear the error.
        EXPECT_EQ(0, writer.xlsWriteCell("x", 'S', "nessuno", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsWriteCell("dopo", 'S', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsAddSheet("Altro"));
        EXPECT_EQ(-1, writer.xlsWriteCell("dopo", 'S', "", "", 0, 0, 0));
        // No workbook is written: the close fails, with the refusal still pending.
        EXPECT_EQ(0, writer.xlsClose());
        // The text is that of the refused cell, not one about the close. It ends in a newline,
        // unlike the message for a file that cannot be opened.
        EXPECT_EQ("ID stile 'nessuno' errato o mancante in xlsWriteCell().\n",
                  writer.xlsGetLastError());
        // The writer is spent: nothing it does reaches a file.
        writer.xlsAddSheet("Ancora");
        // The results of these late calls are left unchecked; what counts is that the file is the
        // same afterwards.
        writer.xlsWriteCell("ancora", 'S', "", "", 0, 0, 0);
        writer.xlsClose();
    }
    // Empties the capture without comparing it, as the message was already checked through
    // xlsGetLastError.
    errors.Take();
    EXPECT_EQ(earlier, ReadFile(path));
    // Only the output's own name may be listed, so a leftover working file next to it fails the
    // test.
    EXPECT_EQ(std::vector<std::string>{fs::path(path).filename().string()},
              xlstest::FilesBeside(path));
}

TEST(Document, CloseAfterOneCellEndsWorksheetAndWorkbook) {
    const std::string path = TempFilePath("close.xml");
    {
        xlsExcel writer(path, "", "");
        EXPECT_EQ(-1, writer.xlsAddSheet("Dati"));
        EXPECT_EQ(-1, writer.xlsWriteCell("x", 'S', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsClose());
    }
    const std::string document = ReadFile(path);
    const std::string end = " </Worksheet>\n</Workbook>\n";
    // Asserted first because the subtraction below is unsigned and would wrap round for a document
    // shorter than the expected end.
    ASSERT_GE(document.size(), end.size());
    EXPECT_EQ(end, document.substr(document.size() - end.size()));
    EXPECT_TRUE(IsWellFormedXml(path));
}

// The directory does not exist, so opening fails with ENOENT. The constructor reports this without
// throwing, and the writer can still be called.
TEST(Document, OutputThatCannotBeCreated) {
    const std::string path = "/nonexistent-cartavo-directory/out.xml";
    StderrCapture errors;
    xlsExcel writer(path, "", "");
    // With the system's reason.
    const std::string message =
        "Errore in apertura del file '" + path + "': " + std::strerror(ENOENT);
    // The message on stderr ends in a newline, while the one kept for xlsGetLastError does not.
    EXPECT_EQ(message + "\n", errors.Take());
    EXPECT_EQ(message, writer.xlsGetLastError());
    // The operations still keep their counters; nothing is written anywhere.
    EXPECT_EQ(-1, writer.xlsAddSheet("Dati"));
    EXPECT_EQ(-1, writer.xlsWriteCell("x", 'S', "", "", 0, 0, 0));
    // One cell has moved the position from A1 to B1, just as with a file that could be opened.
    EXPECT_EQ("B1", writer.xlsGetPosition());
    EXPECT_EQ(0, writer.xlsClose());
    // The failed close keeps the first message, so the caller still sees why the file could not be
    // opened.
    EXPECT_EQ(message, writer.xlsGetLastError());
    EXPECT_FALSE(xlstest::FileExists(path));
}

}  // namespace
