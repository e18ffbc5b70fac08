// Merge mode: a new workbook built on a copy of an existing one.
#include "xlsExcel.h"

#include "TestSupport.h"
#include "WorkbookReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

namespace fs = std::filesystem;

namespace {

using xlstest::IsWellFormedXml;
using xlstest::ReadFile;
using xlstest::StderrCapture;

const std::string kFixtures = xlstest::FixturePath("xls/merge/");

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

const std::string kBuiltinTxt =
    "  <Style ss:ID=\"txt\">\n"
    "   <Alignment ss:Horizontal=\"Left\" ss:Vertical=\"Bottom\"/>\n"
    "   <NumberFormat/>\n"
    "   <Protection ss:Protected=\"0\"/>\n"
    "  </Style>\n";
const std::string kBuiltinNum =
    "  <Style ss:ID=\"num\">\n"
    "   <Alignment ss:Horizontal=\"Right\" ss:Vertical=\"Bottom\"/>\n"
    "   <NumberFormat/>\n"
    "   <Protection ss:Protected=\"0\"/>\n"
    "  </Style>\n";
const std::string kBuiltinDate =
    "  <Style ss:ID=\"date\">\n"
    "   <Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\"/>\n"
    "   <NumberFormat ss:Format=\"Short Date\"/>\n"
    "   <Protection ss:Protected=\"0\"/>\n"
    "  </Style>\n";

// A small source in the shape Excel saves: the two identifying lines, the Workbook start,
// the given style lines, then the given worksheet lines.
const std::string kHead =
    "<?xml version=\"1.0\"?>\n"
    "<?mso-application progid=\"Excel.Sheet\"?>\n"
    "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""
    " xmlns:x=\"urn:schemas-microsoft-com:office:excel\""
    " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
    " <Styles>\n";
const std::string kDefaultStyle =
    "  <Style ss:ID=\"Default\" ss:Name=\"Normal\">\n"
    "   <Alignment ss:Vertical=\"Bottom\"/>\n"
    "  </Style>\n";

std::string Worksheet(const std::string& name, const std::string& value) {
    return " <Worksheet ss:Name=\"" + name + "\">\n"
           "  <Table>\n"
           "   <Row><Cell><Data ss:Type=\"String\">" + value + "</Data></Cell></Row>\n"
           "  </Table>\n"
           " </Worksheet>\n";
}

std::string Source(const std::string& styles, const std::string& worksheets) {
    return kHead + styles + " </Styles>\n" + worksheets + "</Workbook>\n";
}

class MergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cartavo-merge-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::string Put(const std::string& name, const std::string& text) const {
        WriteText(Path(name), text);
        return Path(name);
    }

    // Merges source into output: deletes the named worksheets, adds the worksheet Nuovo with
    // one row of two cells and closes. Returns the output's text.
    std::string MergeWithNewSheet(const std::string& source, const std::string& output,
                                  const std::vector<std::string>& deleted) {
        {
            xlsExcel xls(output, "Test", source);
            EXPECT_EQ(xls.xlsGetLastError(), "");
            for (const std::string& name : deleted) xls.xlsSheetDelete(name);
            EXPECT_EQ(xls.xlsAddSheet("Nuovo"), -1);
            EXPECT_EQ(xls.xlsWriteCell("Lombardia", 'S', "txt", "", 0, 0, 0), -1);
            EXPECT_EQ(xls.xlsWriteCell("2400", 'N', "num", "", 0, 0, 0), -1);
            EXPECT_EQ(xls.xlsGetLastError(), "");
            EXPECT_EQ(xls.xlsClose(), -1);
        }
        return ReadFile(output);
    }

    // Field separator, text delimiter, UTF-8, first line 1; the last token exports every sheet
    // as <file>-<sheet>.csv.
    static constexpr const char* kToCsv =
        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1";

    // LibreOffice reads the files (in the test's folder) as SpreadsheetML and writes them in
    // the given form into the folder outdir. One run for all of them: it is slow to start.
    ::testing::AssertionResult ConvertWithLibreOffice(const std::string& form,
                                                      const std::string& outdir,
                                                      const std::vector<std::string>& files) {
        if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
            return ::testing::AssertionFailure()
                   << "LibreOffice (soffice) is not installed: scripts/install-deps.sh installs it";
        }
        std::string command = "cd '" + dir_.string() +
                              "' && timeout 240 soffice --headless --norestore"
                              " -env:UserInstallation=file://" + Path("profilo") +
                              " --infilter='MS Excel 2003 XML' --convert-to '" + form +
                              "' --outdir '" + Path(outdir) + "'";
        for (const std::string& file : files) command += " '" + file + "'";
        command += " >'" + Path("soffice.log") + "' 2>&1";
        if (std::system(command.c_str()) != 0) {
            return ::testing::AssertionFailure() << ReadFile(Path("soffice.log"));
        }
        return ::testing::AssertionSuccess();
    }

    fs::path dir_;
};

// What follows the copied part in a merge by MergeWithNewSheet.
void ExpectNewSheetAtEnd(const std::string& merged, std::size_t copiedLength) {
    const std::string rest = merged.substr(std::min(copiedLength, merged.size()));
    EXPECT_EQ(rest.rfind(" <Worksheet ss:Name=\"Nuovo\" >\n", 0), 0u) << rest;
    EXPECT_NE(rest.find(">Lombardia</Data>"), std::string::npos);
    EXPECT_NE(rest.find(">2400</Data>"), std::string::npos);
    const std::string end = " </Worksheet>\n</Workbook>\n";
    ASSERT_GE(rest.size(), end.size());
    EXPECT_EQ(rest.substr(rest.size() - end.size()), end);
}

// Fixtures and the reviewed head of their merge: the source's lines before its Styles end, the
// built-in styles it lacked, the Styles end and the worksheets kept.
struct FixtureCase {
    const char* label;
    const char* fixture;
    const char* deleted;
    const char* expectedHead;
};

void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.label; }

class MergeFixtureTest : public MergeTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(MergeFixtureTest, CopiesKeptSheetsAndAppendsTheNewOne) {
    const FixtureCase& c = GetParam();
    const std::string output = Path("unito.xml");
    const std::string merged = MergeWithNewSheet(kFixtures + c.fixture, output, {c.deleted});

    const std::string head = ReadFile(kFixtures + c.expectedHead);
    ASSERT_FALSE(head.empty()) << c.expectedHead;
    EXPECT_EQ(merged.substr(0, head.size()), head);
    ExpectNewSheetAtEnd(merged, head.size());
    EXPECT_TRUE(IsWellFormedXml(output));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MergeFixtureTest,
    ::testing::Values(
        // Saved by Excel: "Default" only, so txt, num and date follow it.
        FixtureCase{"Excel2003DeleteSheet1", "excel2003.xml", "Sheet1",
                    "excel2003_without_Sheet1.head.txt"},
        // Query goes from its start tag to Query2's; Query2 is not Query.
        FixtureCase{"DeleteQueryKeepQuery2", "query_query2.xml", "Query",
                    "query_query2_without_Query.head.txt"},
        // And the other way round: Query is not Query2.
        FixtureCase{"DeleteQuery2KeepQuery", "query_query2.xml", "Query2",
                    "query_query2_without_Query2.head.txt"}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return info.param.label; });

// A workbook this writer wrote has all built-in styles: the merge adds none, and the new
// worksheet follows the copied ones.
TEST_F(MergeTest, WorkbookOfThisWriterGetsNoBuiltinStyle) {
    const std::string first = Path("primo.xml");
    {
        xlsExcel xls(first, "Test", "");
        xlsStyleStruct bold = xls.DefaultStyle;
        bold.Bold = '1';
        ASSERT_EQ(xls.xlsAddStyle(bold, "bold"), -1);
        ASSERT_EQ(xls.xlsAddSheet("Query"), -1);
        ASSERT_EQ(xls.xlsWriteCell("nome", 'S', "bold", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsNewLine(0, 0, ""), -1);
        ASSERT_EQ(xls.xlsWriteCell("Rossi", 'S', "txt", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsClose(), -1);
    }
    const std::string source = ReadFile(first);
    const std::size_t stylesEnd = source.find(" </Styles>\n");
    const std::size_t workbookEnd = source.find("</Workbook>\n");
    ASSERT_NE(stylesEnd, std::string::npos);
    ASSERT_NE(workbookEnd, std::string::npos);

    const std::string output = Path("secondo.xml");
    const std::string merged = MergeWithNewSheet(first, output, {});

    const std::string copied = source.substr(0, workbookEnd);
    EXPECT_EQ(merged.substr(0, copied.size()), copied);
    ExpectNewSheetAtEnd(merged, copied.size());
    for (const char* id : {"Default", "txt", "num", "date", "bold"}) {
        const std::string attribute = std::string("ss:ID=\"") + id + "\"";
        const std::size_t at = merged.find(attribute);
        EXPECT_NE(at, std::string::npos) << id;
        EXPECT_EQ(merged.find(attribute, at + 1), std::string::npos) << id << " twice";
    }
    EXPECT_TRUE(IsWellFormedXml(output));
}

// The source's style IDs can be named by cells, and cannot be added again.
TEST_F(MergeTest, StyleIdsOfTheSourceAreKnown) {
    const std::string output = Path("unito.xml");
    xlsExcel xls(output, "Test", kFixtures + "query_query2.xml");
    ASSERT_EQ(xls.xlsGetLastError(), "");
    EXPECT_EQ(xls.xlsAddStyle(xls.DefaultStyle, "bold"), 0);
    EXPECT_EQ(xls.xlsGetLastError(), "ID stile 'bold' duplicato\n");

    xlsExcel fresh(Path("altro.xml"), "Test", kFixtures + "query_query2.xml");
    ASSERT_EQ(fresh.xlsAddSheet("Nuovo"), -1);
    EXPECT_EQ(fresh.xlsWriteCell("x", 'S', "bold", "", 0, 0, 0), -1);
    EXPECT_EQ(fresh.xlsGetLastError(), "");
}

// Styles added with xlsAddStyle follow the copied and the added built-in styles.
TEST_F(MergeTest, AddedStyleFollowsCopiedStyles) {
    const std::string source = Put("fonte.xml", Source(kDefaultStyle, Worksheet("Dati", "uno")));
    const std::string output = Path("unito.xml");
    {
        xlsExcel xls(output, "Test", source);
        xlsStyleStruct red = xls.DefaultStyle;
        std::snprintf(red.FontColor, sizeof red.FontColor, "%s", "#FF0000");
        ASSERT_EQ(xls.xlsAddStyle(red, "rosso"), -1);
        ASSERT_EQ(xls.xlsAddSheet("Nuovo"), -1);
        ASSERT_EQ(xls.xlsWriteCell("Lombardia", 'S', "rosso", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsWriteCell("2400", 'N', "num", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsClose(), -1);
    }
    const std::string merged = ReadFile(output);
    const std::string before = kHead + kDefaultStyle + kBuiltinTxt + kBuiltinNum + kBuiltinDate +
                               "  <Style ss:ID=\"rosso\">\n";
    EXPECT_EQ(merged.substr(0, before.size()), before);
    const std::string after = "  </Style>\n </Styles>\n" + Worksheet("Dati", "uno");
    const std::size_t at = merged.find(after);
    ASSERT_NE(at, std::string::npos) << merged;
    EXPECT_NE(merged.substr(before.size(), at - before.size()).find("ss:Color=\"#FF0000\""),
              std::string::npos);
    ExpectNewSheetAtEnd(merged, at + after.size());
    EXPECT_TRUE(IsWellFormedXml(output));
}

// The built-in styles the source lacks are added in the order txt, num, date; "Default" never.
TEST_F(MergeTest, AddsOnlyMissingBuiltinStyles) {
    struct Case {
        const char* label;
        std::string styles;
        std::string added;
    };
    const std::string own = "  <Style ss:ID=\"num\">\n  </Style>\n";
    const std::vector<Case> cases = {
        {"Default only", kDefaultStyle, kBuiltinTxt + kBuiltinNum + kBuiltinDate},
        {"num present", kDefaultStyle + own, kBuiltinTxt + kBuiltinDate},
        {"no Default", "  <Style ss:ID=\"txt\">\n  </Style>\n", kBuiltinNum + kBuiltinDate},
        {"all present",
         "  <Style ss:ID=\"date\"/>\n  <Style ss:ID=\"num\"/>\n  <Style ss:ID=\"txt\"/>\n", ""},
        // The ID is a whole value: "txt2" and "numero" do not count as txt and num.
        {"longer IDs", "  <Style ss:ID=\"txt2\"/>\n  <Style ss:ID=\"numero\"/>\n",
         kBuiltinTxt + kBuiltinNum + kBuiltinDate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string source = Put("fonte.xml", Source(c.styles, Worksheet("Dati", "uno")));
        const std::string output = Path("unito.xml");
        const std::string merged = MergeWithNewSheet(source, output, {});
        const std::string copied = kHead + c.styles + c.added + " </Styles>\n" +
                                   Worksheet("Dati", "uno");
        EXPECT_EQ(merged.substr(0, copied.size()), copied);
        ExpectNewSheetAtEnd(merged, copied.size());
        EXPECT_TRUE(IsWellFormedXml(output));
    }
}

// A source that is not a well-formed SpreadsheetML workbook is refused at construction with a
// message that says why, and stays refused: nothing of it reaches the output, no worksheet
// started later copies it, and the output's earlier file stays as it was.
TEST_F(MergeTest, RefusedSourcesReachNothing) {
    struct Case {
        const char* label;
        std::string text;
        std::string message;  // the whole message, or its start when it ends with "…"
    };
    const std::string good = Source(kDefaultStyle, Worksheet("Dati", "uno"));
    const std::string notXml = "File in input non XML Excel: ";
    const std::string notWorkbook = "File in input non sembra un file Excel valido.";
    const std::vector<Case> cases = {
        {"empty file", "", notXml + "documento vuoto o troncato alla riga 1, colonna 1."},
        {"leading blank", " " + good, notXml + "dichiarazione XML non all'inizio del documento"
                                               " alla riga 1, colonna 2."},
        {"empty first line", "\n" + good, notXml + "dichiarazione XML non all'inizio del "
                                                   "documento alla riga 2, colonna 1."},
        {"ends inside its styles", kHead + kDefaultStyle, notXml + "documento vuoto o troncato alla riga 8, "
                                                                   "colonna 1."},
        {"end tag that does not match", Source(kDefaultStyle, Worksheet("Dati", "uno") +
                                                                  " <Worksheet ss:Name=\"Due\">\n"
                                                                  "  </Table>\n </Worksheet>\n"),
         notXml + "tag di chiusura diverso da quello aperto alla riga 15, colonna 5."},
        {"undefined entity", Source(kDefaultStyle, Worksheet("Dati", "&nbsp;")),
         notXml + "entita' non definita alla riga 11, colonna 38."},
        {"XML version 10.", "<?xml version=\"10.\"?>\n" + good.substr(good.find('\n') + 1),
         notXml + "versione XML non valida."},
        {"XML version 2.0", "<?xml version=\"2.0\"?>\n" + good.substr(good.find('\n') + 1),
         notXml + "versione XML non valida."},
        {"XML version without minor", "<?xml version=\"1.\"?>\n" +
                                          good.substr(good.find('\n') + 1),
         notXml + "versione XML non valida."},
        {"not a workbook", "<?xml version=\"1.0\"?>\n<Libro/>\n", notWorkbook},
        {"workbook of another namespace", "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:altro\">"
                                          "<Styles/></Workbook>\n", notWorkbook},
        {"document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE Workbook>\n" +
                              good.substr(good.find("<Workbook")), notWorkbook},
        {"encoding other than UTF-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" +
                                          good.substr(good.find('\n') + 1),
         "File in input con codifica diversa da UTF-8."},
        {"style without ID", Source(kDefaultStyle + "  <Style ss:Name=\"Titolo\"/>\n",
                                    Worksheet("Dati", "uno")),
         "File in input con tag <Style> con ID mancante."},
        {"style with an empty ID", Source(kDefaultStyle + "  <Style ss:ID=\"\"/>\n",
                                          Worksheet("Dati", "uno")),
         "File in input con tag <Style> con ID malformato."},
        {"worksheet without a name", Source(kDefaultStyle, " <Worksheet ss:Nome=\"Due\"/>\n"),
         "File in input con tag <Worksheet> con Name mancante."},
        {"ss bound elsewhere", "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"" +
                                   std::string("urn:schemas-microsoft-com:office:spreadsheet") +
                                   "\" xmlns:ss=\"urn:altro\"><Styles/></Workbook>\n",
         "File in input con spazi dei nomi incompatibili."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string source = Put("fonte.xml", c.text);
        const std::string output = Path("unito.xml");
        const std::string earlier = "<earlier/>\n";
        WriteText(output, earlier);
        {
            StderrCapture stderrText;
            xlsExcel xls(output, "Test", source);
            EXPECT_EQ(stderrText.Take(), c.message + "\n");
            EXPECT_EQ(xls.xlsGetLastError(), c.message);
            xls.xlsSheetDelete("Dati");
            xls.xlsAddSheet("Nuovo");
            xls.xlsWriteCell("x", 'S', "", "", 0, 0, 0);
            EXPECT_EQ(xls.xlsGetLastError(), c.message);
            EXPECT_EQ(xls.xlsGetDocumentBytes(), 0u);
            xls.xlsClose();
        }
        EXPECT_EQ(ReadFile(output), earlier);
        EXPECT_EQ(xlstest::FilesBeside(output), std::vector<std::string>{"unito.xml"});
    }
}

// Files that cannot be opened are reported at construction; the writer writes nothing after.
TEST_F(MergeTest, UnusableFilesAreReported) {
    struct Case {
        const char* label;
        std::string source;
        std::string output;
        std::string message;
    };
    const std::string good = Put("buono.xml", Source(kDefaultStyle, Worksheet("Dati", "uno")));
    const std::string absent = Path("assente.xml");
    const std::string noDir = Path("manca/unito.xml");
    fs::create_directory(Path("cartella"));
    fs::create_symlink(good, Path("collegamento.xml"));
    const std::vector<Case> cases = {
        {"missing source", absent, Path("unito.xml"),
         "Errore in apertura del file in input '" + absent + "'"},
        {"output in a missing folder", good, noDir,
         "Errore in apertura del file in output '" + noDir + "': " + std::strerror(ENOENT)},
        {"output name is a folder", good, Path("cartella"),
         "Errore in apertura del file in output '" + Path("cartella") +
             "': non e' un file regolare"},
        {"output name is a link", Put("altra.xml", ReadFile(good)), Path("collegamento.xml"),
         "Errore in apertura del file in output '" + Path("collegamento.xml") +
             "': non e' un file regolare"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            StderrCapture stderrText;
            xlsExcel xls(c.output, "Test", c.source);
            EXPECT_EQ(xls.xlsGetLastError(), c.message);
            xls.xlsAddSheet("Nuovo");
            xls.xlsWriteCell("x", 'S', "", "", 0, 0, 0);
            EXPECT_EQ(xls.xlsGetLastError(), c.message);
            // No workbook was written: the close fails, with the refusal still pending.
            EXPECT_EQ(xls.xlsClose(), 0);
            EXPECT_EQ(xls.xlsGetLastError(), c.message);
            EXPECT_EQ(stderrText.Take(), c.message + "\n");
        }
        EXPECT_FALSE(fs::exists(Path("unito.xml")));
        EXPECT_FALSE(fs::exists(noDir));
        EXPECT_TRUE(fs::is_directory(Path("cartella")));
        EXPECT_TRUE(fs::is_symlink(Path("collegamento.xml")));
        EXPECT_EQ(ReadFile(good), Source(kDefaultStyle, Worksheet("Dati", "uno")));
    }
}

// A writer whose output is already open cannot start a merge on top of it.
TEST_F(MergeTest, MergeOnAnOpenOutputIsRefused) {
    const std::string source = Put("fonte.xml", Source(kDefaultStyle, Worksheet("Dati", "uno")));
    const std::string output = Path("nuovo.xml");
    xlsExcel xls(output, "Test", "");
    ASSERT_EQ(xls.xlsGetLastError(), "");
    xls.xlsInitMerge(source, Path("altro.xml"));
    EXPECT_EQ(xls.xlsGetLastError(),
              "Errore in apertura del file in output '" + Path("altro.xml") + "'");
    EXPECT_FALSE(fs::exists(Path("altro.xml")));
}

// Naming one file as both source and output would empty it before it is read. The writer
// refuses and leaves it as it was, through a whole sequence of calls.
TEST_F(MergeTest, RefusesSourceAsOutput) {
    const std::string original = ReadFile(kFixtures + "query_query2.xml");
    const std::string source = Put("libro.xml", original);
    fs::create_directory(Path("sotto"));
    fs::create_symlink(source, Path("collegamento.xml"));
    fs::create_hard_link(source, Path("gemello.xml"));
    const std::vector<std::pair<const char*, std::string>> outputs = {
        {"same path", source},
        {"another path", Path("sotto/../libro.xml")},
        {"relative path", fs::relative(source).string()},
        {"symbolic link", Path("collegamento.xml")},
        {"hard link", Path("gemello.xml")},
    };
    for (const auto& [label, output] : outputs) {
        SCOPED_TRACE(label);
        {
            StderrCapture stderrText;
            xlsExcel xls(output, "Test", source);
            const std::string message = "File in input e file in output coincidono: '" + output + "'";
            EXPECT_EQ(stderrText.Take(), message + "\n");
            EXPECT_EQ(xls.xlsGetLastError(), message);
            xls.xlsSheetDelete("Query");
            xls.xlsAddSheet("Query");
            xls.xlsWriteCell("nuovo", 'S', "", "", 0, 0, 0);
            // No workbook was written: the close fails, with the refusal still pending.
            EXPECT_EQ(xls.xlsClose(), 0);
            EXPECT_EQ(xls.xlsGetLastError(), message);
        }
        EXPECT_EQ(ReadFile(source), original);
        EXPECT_TRUE(fs::is_symlink(Path("collegamento.xml")));
    }
}

// Lines of any length are copied whole, before and after the styles' end.
TEST_F(MergeTest, CopiesLongLinesWhole) {
    const auto line = [](const std::string& open, std::size_t length, const std::string& close) {
        return open + std::string(length - open.size() - close.size(), 'x') + close + "\n";
    };
    const std::string properties =
        line("  <Description>", 3999, "</Description>") +
        line("  <Keywords>", 4000, "</Keywords>") +
        line("  <Comments>", 12000, "</Comments>");
    const std::string sheet =
        " <Worksheet ss:Name=\"Lunga\">\n  <Table>\n" +
        line("   <Row><Cell><Data ss:Type=\"String\">", 4001, "</Data></Cell></Row>") +
        line("   <Row><Cell><Data ss:Type=\"String\">", 20000, "</Data></Cell></Row>") +
        "  </Table>\n </Worksheet>\n";
    const std::string longStyle = line("  <Style ss:ID=\"lungo\" ss:Name=\"", 5000, "\">") +
                                  "  </Style>\n";
    const std::string head = kHead.substr(0, kHead.find(" <Styles>")) +
                             " <DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">\n" +
                             properties + " </DocumentProperties>\n <Styles>\n";
    const std::string source =
        Put("fonte.xml", head + kDefaultStyle + longStyle + " </Styles>\n" + sheet + "</Workbook>\n");
    const std::string output = Path("unito.xml");
    const std::string merged = MergeWithNewSheet(source, output, {});

    const std::string copied = head + kDefaultStyle + longStyle + kBuiltinTxt + kBuiltinNum +
                               kBuiltinDate + " </Styles>\n" + sheet;
    EXPECT_EQ(merged.substr(0, copied.size()), copied);
    ExpectNewSheetAtEnd(merged, copied.size());
    EXPECT_TRUE(IsWellFormedXml(output));
}

// Deletions are whole names (a name in another case is the same name, as readers take it); an
// empty name deletes nothing, and names not in the source are ignored.
TEST_F(MergeTest, DeletesWholeNamesOnly) {
    const std::string sheets = Worksheet("Dati", "1") + Worksheet("Dati 2", "2") +
                               Worksheet("Vecchi", "3") + Worksheet("", "4") +
                               Worksheet("Tenuti", "5");
    const std::string source = Put("fonte.xml", Source(kDefaultStyle, sheets));
    const std::string output = Path("unito.xml");
    const std::string merged =
        MergeWithNewSheet(source, output, {"", "Dat", "Dati", "vecchi", "Tenuti "});
    const std::string copied = kHead + kDefaultStyle + kBuiltinTxt + kBuiltinNum + kBuiltinDate +
                               " </Styles>\n" + Worksheet("Dati 2", "2") + Worksheet("", "4") +
                               Worksheet("Tenuti", "5");
    EXPECT_EQ(merged.substr(0, copied.size()), copied);
    ExpectNewSheetAtEnd(merged, copied.size());
}

// The names of the worksheets of a workbook's text, in order, each with the value of its first
// cell: "Ordini=1".
std::vector<std::string> SheetsAndValues(const std::string& text) {
    std::vector<std::string> sheets;
    const std::string open = "<Worksheet ss:Name=\"";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t name = at + open.size();
        const std::size_t data = text.find("\">", text.find("<Data ", name)) + 2;
        sheets.push_back(text.substr(name, text.find('"', name) - name) + "=" +
                         text.substr(data, text.find('<', data) - data));
    }
    return sheets;
}

// With xlsKeepSheetPlaces a new worksheet takes the place of the deleted one of its name; one
// without a place follows the new one before it, the first of them the source's worksheets.
// Without the call the merge is as it always was: the new worksheets after the source's.
TEST_F(MergeTest, KeptPlacesPutEachReplacingWorksheetWhereTheOldOneWas) {
    struct Case {
        const char* label;
        bool keep;
        std::vector<std::string> deleted;
        std::vector<std::string> added;  // each written with the value "new"
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"the merge as other callers have it", false, {"Clienti"}, {"Clienti"},
         {"Ordini=1", "Prodotti=3", "Clienti=new"}},
        {"a replaced worksheet in the middle", true, {"Clienti"}, {"Clienti"},
         {"Ordini=1", "Clienti=new", "Prodotti=3"}},
        {"the first and the last replaced", true, {"Ordini", "Prodotti"}, {"Ordini", "Prodotti"},
         {"Ordini=new", "Clienti=2", "Prodotti=new"}},
        {"names compared as readers compare them", true, {"CLIENTI"}, {"clienti"},
         {"Ordini=1", "clienti=new", "Prodotti=3"}},
        {"a new worksheet goes at the end", true, {}, {"Nuovo"},
         {"Ordini=1", "Clienti=2", "Prodotti=3", "Nuovo=new"}},
        {"a continuation follows the replaced one", true, {"Clienti"}, {"Clienti", "Clienti (2)"},
         {"Ordini=1", "Clienti=new", "Clienti (2)=new", "Prodotti=3"}},
        {"a deleted worksheet that nothing replaces is left out", true, {"Ordini", "Clienti"},
         {"Clienti"}, {"Clienti=new", "Prodotti=3"}},
        {"replacements in the opposite order: the later one follows", true,
         {"Ordini", "Prodotti"}, {"Prodotti", "Ordini"},
         {"Clienti=2", "Prodotti=new", "Ordini=new"}},
    };
    const std::string source = Put("fonte.xml",
                                   Source(kDefaultStyle, Worksheet("Ordini", "1") +
                                                             Worksheet("Clienti", "2") +
                                                             Worksheet("Prodotti", "3")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string output = Path("unito.xml");
        {
            xlsExcel xls(output, "Test", source);
            if (c.keep) xls.xlsKeepSheetPlaces();
            for (const std::string& name : c.deleted) xls.xlsSheetDelete(name);
            for (const std::string& name : c.added) {
                EXPECT_EQ(xls.xlsAddSheet(name), -1);
                EXPECT_EQ(xls.xlsWriteCell("new", 'S', "txt", "", 0, 0, 0), -1);
            }
            EXPECT_EQ(xls.xlsClose(), -1) << xls.xlsGetLastError();
        }
        const std::string merged = ReadFile(output);
        EXPECT_EQ(SheetsAndValues(merged), c.expected);
        EXPECT_TRUE(IsWellFormedXml(output));
        EXPECT_EQ(merged.substr(merged.size() - 12), "</Workbook>\n");
    }
}

// The merged workbook opens in a spreadsheet program with the kept and the new worksheets and
// their values, and without the deleted one.
TEST_F(MergeTest, MergedWorkbookOpensInLibreOffice) {
    const std::string output = Path("unito.xml");
    {
        xlsExcel xls(output, "Test", kFixtures + "query_query2.xml");
        xls.xlsSheetDelete("Query");
        ASSERT_EQ(xls.xlsAddSheet("Query"), -1);
        ASSERT_EQ(xls.xlsWriteCell("clienti nuovi", 'S', "bold", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsNewLine(0, 0, ""), -1);
        ASSERT_EQ(xls.xlsWriteCell("Verdi", 'S', "", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsWriteCell("12", 'N', "num", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsAddSheet("Riepilogo"), -1);
        ASSERT_EQ(xls.xlsWriteCell("totale", 'S', "", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsWriteCell("19", 'N', "", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsClose(), -1);
    }
    ASSERT_TRUE(IsWellFormedXml(output));

    ASSERT_TRUE(ConvertWithLibreOffice(kToCsv, "csv", {"unito.xml"}));

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(Path("csv"))) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"unito-Query.csv", "unito-Query2.csv",
                                               "unito-Riepilogo.csv"}))
        << ReadFile(Path("soffice.log"));

    // Rows are compared as whole lines: how empty rows come out is the program's business.
    const auto lines = [&](const std::string& name) {
        std::vector<std::string> result;
        std::istringstream text(ReadFile(Path("csv/" + name)));
        for (std::string line; std::getline(text, line);) result.push_back(line);
        return result;
    };
    const auto has = [](const std::vector<std::string>& rows, const std::string& row) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    const std::vector<std::string> kept = lines("unito-Query2.csv");
    const std::vector<std::string> replaced = lines("unito-Query.csv");
    const std::vector<std::string> added = lines("unito-Riepilogo.csv");
    for (const char* row : {"fornitori,", "ditta,citta", "Ferri Srl,Padova"}) {
        EXPECT_TRUE(has(kept, row)) << row;
    }
    for (const char* row : {"clienti nuovi,", "Verdi,12"}) EXPECT_TRUE(has(replaced, row)) << row;
    for (const char* row : {"clienti vecchi,", "Rossi,7"}) EXPECT_FALSE(has(replaced, row)) << row;
    EXPECT_TRUE(has(added, "totale,19"));
}



// ---------------------------------------------------------------------------------------------
// Sources in any shape

// Replaces every occurrence of what in text.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// The three worksheets of the sources below, the worksheet B deleted and the new one added.
const std::vector<xlstest::SheetRead> kMergedSheets = {
    {"A", {"uno"}}, {"C", {"tre"}}, {"Nuovo", {"Lombardia", "2400"}}};

// A workbook of worksheets A, B and C, one tag per line.
std::string ThreeSheets() {
    return Source(kDefaultStyle, Worksheet("A", "uno") + Worksheet("B", "due") +
                                     Worksheet("C", "tre"));
}

struct ShapeCase {
    const char* label;
    std::string source;
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.label; }

std::vector<ShapeCase> Shapes() {
    const std::string lines = ThreeSheets();
    const std::string prefixed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ss:Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
        "<ss:Styles><ss:Style ss:ID=\"Default\"/></ss:Styles>" +
        Replaced(Replaced(Replaced(Replaced(Replaced(Replaced(Worksheet("A", "uno") +
                                                                  Worksheet("B", "due") +
                                                                  Worksheet("C", "tre"),
                                                              "<Worksheet", "<ss:Worksheet"),
                                                     "</Worksheet", "</ss:Worksheet"),
                                            "Table>", "ss:Table>"),
                                   "<Row><Cell><Data", "<ss:Row><ss:Cell><ss:Data"),
                          "</Data></Cell></Row>", "</ss:Data></ss:Cell></ss:Row>"),
                 "\n", "") +
        "</ss:Workbook>";
    const std::string noStylesHead = kHead.substr(0, kHead.find(" <Styles>"));
    const std::string sheets = Worksheet("A", "uno") + Worksheet("B", "due") + Worksheet("C", "tre");
    return {
        {"one tag per line", lines},
        // LibreOffice saves a workbook on one or two lines, without a final line end.
        {"all on one line", Replaced(lines, "\n", "")},
        {"CRLF line ends", Replaced(lines, "\n", "\r\n")},
        {"tags sharing lines",
         Replaced(Replaced(Replaced(lines, "  </Style>\n </Styles>\n <Worksheet",
                                    "  </Style></Styles><Worksheet"),
                           " </Worksheet>\n <Worksheet", " </Worksheet><Worksheet"),
                  " </Worksheet>\n</Workbook>", " </Worksheet></Workbook>")},
        {"tags split across lines",
         Replaced(Replaced(Replaced(lines, " <Worksheet ss:Name=\"B\">",
                                    " <Worksheet\n   ss:Name=\"B\"\n  >"),
                           " </Styles>", " </Styles\n >"),
                  "</Worksheet>\n</Workbook>", "</Worksheet\n>\n</Workbook\n>")},
        {"markup in comments and processing instructions",
         Replaced(Replaced(lines, kDefaultStyle,
                           kDefaultStyle + "  <!-- </Styles>\n <Worksheet ss:Name=\"B\">\n"
                                           " </Workbook> -->\n"),
                  " <Worksheet ss:Name=\"A\">",
                  " <?nota <Worksheet ss:Name=\"B\">\n </Styles> ?>\n <Worksheet ss:Name=\"A\">")},
        {"prefixed elements, no default namespace", prefixed},
        {"byte-order mark", "\xEF\xBB\xBF" + lines},
        {"x namespace not declared",
         Replaced(lines, " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"", "")},
        {"empty styles element", noStylesHead + " <Styles/>\n" + sheets + "</Workbook>\n"},
        {"no styles", noStylesHead + sheets + "</Workbook>\n"},
        {"XML version 1.1", Replaced(lines, "<?xml version=\"1.0\"?>", "<?xml version=\"1.1\"?>")},
        {"names written with references",
         Replaced(lines, "ss:Name=\"B\"", "ss:Name=\"&#66;\"")},
        // Deleted as readers compare names: without regard to case, references decoded.
        {"name in another case", Replaced(lines, "ss:Name=\"B\"", "ss:Name=\"b\"")},
        {"name in another case written with a reference",
         Replaced(lines, "ss:Name=\"B\"", "ss:Name=\"&#98;\"")},
        // Readers take the namespaced name; a bare Name beside it is no name of theirs.
        {"bare Name beside ss:Name",
         Replaced(Replaced(lines, "<Worksheet ss:Name=\"A\">", "<Worksheet Name=\"B\" ss:Name=\"A\">"),
                  "<Worksheet ss:Name=\"B\">", "<Worksheet ss:Name=\"B\" Name=\"A\">")},
        // Worksheets before the styles are kept or left out like the others, in their order.
        {"worksheets before the styles",
         noStylesHead + Worksheet("A", "uno") + Worksheet("B", "due") + " <Styles>\n" +
             kDefaultStyle + " </Styles>\n" + Worksheet("C", "tre") + "</Workbook>\n"},
        {"worksheets before the styles on one line",
         Replaced(noStylesHead + Worksheet("A", "uno") + Worksheet("B", "due") + " <Styles>\n" +
                      kDefaultStyle + " </Styles>\n" + Worksheet("C", "tre") + "</Workbook>\n",
                  "\n", "")},
        {"worksheets before empty styles",
         noStylesHead + Worksheet("A", "uno") + Worksheet("B", "due") + " <Styles/>\n" +
             Worksheet("C", "tre") + "</Workbook>\n"},
    };
}

class MergeShapeTest : public MergeTest, public ::testing::WithParamInterface<ShapeCase> {};

// Whatever the shape, the output is a well-formed workbook with every worksheet kept, all its
// cells, and the new one after them; what comes before the workbook's start tag is the
// source's own.
TEST_P(MergeShapeTest, KeepsEveryWorksheetAndAddsTheNewOne) {
    const std::string source = Put("fonte.xml", GetParam().source);
    const std::string output = Path("unito.xml");
    const std::string merged = MergeWithNewSheet(source, output, {"B"});

    EXPECT_TRUE(IsWellFormedXml(output));
    const xlstest::WorkbookRead read = xlstest::ReadWorkbook(output);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.sheets, kMergedSheets);
    const std::string before = GetParam().source.substr(0, GetParam().source.find("Workbook"));
    EXPECT_EQ(merged.substr(0, before.size()), before);
}

INSTANTIATE_TEST_SUITE_P(Sources, MergeShapeTest, ::testing::ValuesIn(Shapes()),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.label)) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

// A source saved by LibreOffice (one line, worksheets as <ss:Worksheet>), one with tags sharing
// lines and one with CRLF line ends: LibreOffice opens each merge with the new worksheet beside
// the old ones, and without the deleted one.
TEST_F(MergeTest, MergesOfOtherShapesOpenInLibreOffice) {
    {
        xlsExcel xls(Path("base.xml"), "Test", "");
        ASSERT_EQ(xls.xlsAddSheet("Vecchio"), -1);
        ASSERT_EQ(xls.xlsWriteCell("vecchio", 'S', "", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsAddSheet("Tenuto"), -1);
        ASSERT_EQ(xls.xlsWriteCell("tenuto", 'S', "", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsWriteCell("7", 'N', "", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsClose(), -1);
    }
    ASSERT_TRUE(ConvertWithLibreOffice("xml:MS Excel 2003 XML", "lo", {"base.xml"}));
    const std::string saved = ReadFile(Path("lo/base.xml"));
    ASSERT_NE(saved.find("<ss:Worksheet ss:Name=\"Tenuto\">"), std::string::npos) << saved;

    const std::vector<std::string> shapes = {"tags sharing lines", "CRLF line ends"};
    std::vector<std::pair<std::string, std::string>> sources = {{"lo", Path("lo/base.xml")}};
    for (const ShapeCase& shape : Shapes()) {
        if (std::find(shapes.begin(), shapes.end(), shape.label) == shapes.end()) continue;
        const std::string name = shape.label[0] == 't' ? "righe" : "crlf";
        sources.emplace_back(name, Put(name + ".xml", shape.source));
    }
    ASSERT_EQ(sources.size(), 3u);
    std::vector<std::string> outputs;
    for (const auto& [name, source] : sources) {
        SCOPED_TRACE(name);
        const std::string output = "unito-" + name + ".xml";
        MergeWithNewSheet(source, Path(output), {"Vecchio", "B"});
        EXPECT_TRUE(IsWellFormedXml(Path(output)));
        const xlstest::WorkbookRead read = xlstest::ReadWorkbook(Path(output));
        EXPECT_EQ(read.error, "");
        if (name == "lo") {
            EXPECT_EQ(read.sheets,
                      (std::vector<xlstest::SheetRead>{{"Tenuto", {"tenuto", "7"}},
                                                       {"Nuovo", {"Lombardia", "2400"}}}));
        } else {
            EXPECT_EQ(read.sheets, kMergedSheets);
        }
        outputs.push_back(output);
    }
    ASSERT_TRUE(ConvertWithLibreOffice(kToCsv, "csv", outputs));

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(Path("csv"))) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{
                         "unito-crlf-A.csv", "unito-crlf-C.csv", "unito-crlf-Nuovo.csv",
                         "unito-lo-Nuovo.csv", "unito-lo-Tenuto.csv", "unito-righe-A.csv",
                         "unito-righe-C.csv", "unito-righe-Nuovo.csv"}));
    EXPECT_EQ(ReadFile(Path("csv/unito-lo-Tenuto.csv")), "tenuto,7\n");
    for (const char* name : {"lo", "righe", "crlf"}) {
        EXPECT_EQ(ReadFile(Path(std::string("csv/unito-") + name + "-Nuovo.csv")),
                  "Lombardia,2400\n")
            << name;
    }
    EXPECT_EQ(ReadFile(Path("csv/unito-crlf-C.csv")), "tre\n");
}

// A source that is not UTF-8, however it says so (a byte-order mark, a declaration, neither),
// is refused: the new parts, written in UTF-8, would be spliced into other bytes. The output's
// earlier file stays.
TEST_F(MergeTest, SourcesNotInUtf8AreRefused) {
    const std::string notUtf8 = "File in input con codifica diversa da UTF-8.";
    const struct {
        const char* fixture;
        std::string message;  // empty: refused with the parser's reason
    } cases[] = {
        {"utf16le_bom.xml", notUtf8},
        {"utf16be_bom.xml", notUtf8},
        {"utf16le_no_bom.xml", notUtf8},
        {"utf16le_declared.xml", notUtf8},
        {"latin1_no_declaration.xml", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string output = Path("unito.xml");
        const std::string earlier = "<earlier/>\n";
        WriteText(output, earlier);
        {
            StderrCapture stderrText;
            xlsExcel xls(output, "Test", kFixtures + c.fixture);
            if (c.message.empty()) {
                EXPECT_NE(xls.xlsGetLastError(), "");
            } else {
                EXPECT_EQ(xls.xlsGetLastError(), c.message);
            }
            xls.xlsSheetDelete("Dati");
            xls.xlsAddSheet("Dati");
            EXPECT_EQ(xls.xlsGetDocumentBytes(), 0u);
            xls.xlsClose();
        }
        EXPECT_EQ(ReadFile(output), earlier);
        EXPECT_EQ(xlstest::FilesBeside(output), std::vector<std::string>{"unito.xml"});
    }
}

// A FIFO (or anything but a regular file) given as the source is refused at once: it is
// never opened in a way that waits for a writer.
TEST_F(MergeTest, SourceThatIsNoRegularFileIsRefusedWithoutWaiting) {
    const std::string fifo = Path("tubo.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(Path("cartella.xml"));
    for (const std::string& source : {fifo, Path("cartella.xml")}) {
        SCOPED_TRACE(source);
        auto merge = std::async(std::launch::async, [&] {
            StderrCapture stderrText;
            xlsExcel xls(Path("unito.xml"), "Test", source);
            return xls.xlsGetLastError();
        });
        if (merge.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Let the reader go: a writer end opened and closed ends its wait.
            const int unblock = ::open(fifo.c_str(), O_RDWR);
            if (unblock >= 0) ::close(unblock);
            ADD_FAILURE() << "the merge waits on its source";
        }
        EXPECT_EQ(merge.get(), "Errore in apertura del file in input '" + source +
                                   "': non e' un file regolare");
        EXPECT_FALSE(fs::exists(Path("unito.xml")));
    }
}

// The merge copies the source by the offsets its first reading noted: a source changed before
// the copy or before the end is refused, and the output is not written. Whatever happens to
// the source after its copy, the run fails too: the copy may hold a state that never was whole.
TEST_F(MergeTest, SourceChangedDuringTheMergeIsRefused) {
    const std::string original = ThreeSheets();
    const std::string other = Source(kDefaultStyle, Worksheet("Altro", "diverso e piu' lungo"));
    const struct {
        const char* label;
        bool beforeCopy;  // changed before the first worksheet (the copy), else before the end
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"rewritten in place", true,
         [&](const std::string& path) { WriteText(path, other); }},
        {"grown", true,
         [&](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::app) << "<!-- -->\n";
         }},
        {"another file put under its name", true,
         [&](const std::string& path) {
             WriteText(path + ".new", original);
             fs::rename(path + ".new", path);
         }},
        {"rewritten after the copy", false,
         [&](const std::string& path) { WriteText(path, other); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string source = Put("fonte.xml", original);
        const std::string output = Path("unito.xml");
        const std::string earlier = "<earlier/>\n";
        WriteText(output, earlier);
        {
            StderrCapture stderrText;
            xlsExcel xls(output, "Test", source);
            ASSERT_EQ(xls.xlsGetLastError(), "");
            xls.xlsSheetDelete("B");
            if (c.beforeCopy) c.change(source);
            xls.xlsAddSheet("Nuovo");
            xls.xlsWriteCell("x", 'S', "", "", 0, 0, 0);
            if (!c.beforeCopy) c.change(source);
            EXPECT_EQ(xls.xlsClose(), 0);
            EXPECT_NE(xls.xlsGetLastError().find("modificato durante l'esportazione"),
                      std::string::npos)
                << xls.xlsGetLastError();
        }
        EXPECT_EQ(ReadFile(output), earlier);
        EXPECT_EQ(xlstest::FilesBeside(output), std::vector<std::string>{"unito.xml"});
    }
}

// A file the new one replaces gives it its permissions, whether the writer merges or not; a
// new file has those the umask leaves.
TEST_F(MergeTest, ReplacedFileKeepsItsPermissions) {
    const std::string source = Put("fonte.xml", ThreeSheets());
    const auto mode = [](const std::string& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    const mode_t mask = ::umask(022);
    for (const mode_t before : {mode_t(0600), mode_t(0640), mode_t(0604)}) {
        for (const bool merging : {false, true}) {
            SCOPED_TRACE(std::to_string(before) + (merging ? " merging" : " new workbook"));
            const std::string output = Put("privato.xml", "<vecchio/>\n");
            ASSERT_EQ(::chmod(output.c_str(), before), 0);
            {
                xlsExcel xls(output, "Test", merging ? source : "");
                ASSERT_EQ(xls.xlsAddSheet("Nuovo"), -1);
                ASSERT_EQ(xls.xlsWriteCell("x", 'S', "", "", 0, 0, 0), -1);
                ASSERT_EQ(xls.xlsClose(), -1);
            }
            EXPECT_NE(ReadFile(output), "<vecchio/>\n");
            EXPECT_EQ(mode(output), before);
        }
    }
    {
        xlsExcel xls(Path("nuovo.xml"), "Test", "");
        ASSERT_EQ(xls.xlsAddSheet("Nuovo"), -1);
        ASSERT_EQ(xls.xlsWriteCell("x", 'S', "", "", 0, 0, 0), -1);
        ASSERT_EQ(xls.xlsClose(), -1);
    }
    EXPECT_EQ(mode(Path("nuovo.xml")), mode_t(0644));
    ::umask(mask);
}

}  // namespace
