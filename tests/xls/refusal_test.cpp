// Refusals: each case checks the message on the standard error stream, the pending error, the
// state the writer is left in, and that the document receives nothing more.
#include "xlsExcel.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using xlstest::StderrCapture;
using xlstest::TempFilePath;

// The states, told apart by what the writer accepts: xlsColumn only in state 1, xlsNewLine in
// states 1 and 2. Neither call changes the state, and with an error pending neither writes.
int ProbeState(xlsExcel& writer) {
    StderrCapture quiet;
    if (writer.xlsColumn(1, 10, "") == -1) return 1;
    if (writer.xlsNewLine(0, 0, "") == -1) return 2;
    return 0;
}

using Step = std::function<void(xlsExcel&)>;

void InStyles(xlsExcel&) {}
void InSheet(xlsExcel& writer) { ASSERT_EQ(-1, writer.xlsAddSheet("Dati2")); }
void InCells(xlsExcel& writer) {
    InSheet(writer);
    ASSERT_EQ(-1, writer.xlsWriteCell("v", 'S', "", "", 0, 0, 0));
}
void InRowOpen(xlsExcel& writer) {
    InCells(writer);
    ASSERT_EQ(-1, writer.xlsNewLine(0, 0, ""));
    ASSERT_EQ(-1, writer.xlsWriteCell("w", 'S', "", "", 0, 0, 0));
}
void WithStyleNu(xlsExcel& writer) {
    xlsStyleStruct style = writer.DefaultStyle;
    ASSERT_EQ(-1, writer.xlsAddStyle(style, "nu"));
}

xlsStyleStruct StyleWithId(const xlsExcel& writer, const char* id) {
    xlsStyleStruct style = writer.DefaultStyle;
    std::memset(style.ID, 0, sizeof style.ID);
    std::memcpy(style.ID, id, std::min(std::strlen(id), sizeof style.ID));
    return style;
}

struct RefusalCase {
    const char* name;
    Step setup;                             // brings the writer to the situation
    std::function<int(xlsExcel&)> refused;  // the call that is refused
    std::string message;                    // the pending error
    bool lineEnd;                           // the standard error stream gets a line end more
    int stateLeft;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ReportsAndStopsTheDocument) {
    const RefusalCase& c = GetParam();

    const std::string path = TempFilePath("refused.xml");
    {
        xlsExcel writer(path, "", "");
        c.setup(writer);
        ASSERT_EQ("", writer.xlsGetLastError());
        // The document as it stands before the refused call.
        const std::uint64_t before = writer.xlsGetDocumentBytes();
        ASSERT_GT(before, 0u);

        StderrCapture errors;
        EXPECT_EQ(0, c.refused(writer));
        EXPECT_EQ(c.message + (c.lineEnd ? "\n" : ""), errors.Take());
        EXPECT_EQ(c.message, writer.xlsGetLastError());
        EXPECT_EQ(c.stateLeft, ProbeState(writer));

        // Later calls still work their counters but write nothing; the close that follows
        // writes no workbook and says so: it fails, with the refusal still pending.
        StderrCapture quiet;
        writer.xlsAddSheet("Altro");
        writer.xlsWriteCell("dopo", 'S', "", "", 0, 0, 0);
        writer.xlsNewLine(1, 20, "");
        writer.xlsWriteCell("dopo", 'N', "", "", 0, 0, 0);
        EXPECT_NE("", writer.xlsGetLastError());
        EXPECT_EQ(before, writer.xlsGetDocumentBytes());
        EXPECT_EQ(0, writer.xlsClose());
        EXPECT_NE("", writer.xlsGetLastError());
    }
    // The unfinished document never takes the output's name, and leaves nothing behind.
    EXPECT_EQ(std::vector<std::string>{}, xlstest::FilesBeside(path));
}

const std::string kLongId = "abcdefghijklmnop";  // 16 characters: one more than the field holds

INSTANTIATE_TEST_SUITE_P(
    Writer, Refusal,
    ::testing::Values(
        // xlsAddStyle
        RefusalCase{"StyleWithoutId", InStyles,
                    [](xlsExcel& w) { return w.xlsAddStyle(w.DefaultStyle, ""); },
                    "Manca l'ID dello stile in xlsAddStyle()\n", true, 0},
        RefusalCase{"StyleWithoutIdAfterSheet", InSheet,
                    [](xlsExcel& w) { return w.xlsAddStyle(w.DefaultStyle, ""); },
                    "Manca l'ID dello stile in xlsAddStyle()\n", true, 1},
        RefusalCase{"StyleInSheet", InSheet,
                    [](xlsExcel& w) { return w.xlsAddStyle(w.DefaultStyle, "nu"); },
                    "Non si puo' aggiungere uno stile con 'xlsAddStyle()' a questo punto.\n",
                    true, 1},
        RefusalCase{"StyleAfterCells", InCells,
                    [](xlsExcel& w) { return w.xlsAddStyle(StyleWithId(w, "nu"), ""); },
                    "Non si puo' aggiungere uno stile con 'xlsAddStyle()' a questo punto.\n",
                    true, 2},
        RefusalCase{"StyleBuiltinId", InStyles,
                    [](xlsExcel& w) { return w.xlsAddStyle(w.DefaultStyle, "num"); },
                    "ID stile 'num' duplicato\n", true, 0},
        RefusalCase{"StyleAddedTwice", WithStyleNu,
                    [](xlsExcel& w) { return w.xlsAddStyle(StyleWithId(w, "nu"), ""); },
                    "ID stile 'nu' duplicato\n", true, 0},
        RefusalCase{"StyleIdArgumentTooLong", InStyles,
                    [](xlsExcel& w) { return w.xlsAddStyle(w.DefaultStyle, kLongId); },
                    "ID stile '" + kLongId + "' troppo lungo in xlsAddStyle()\n", true, 0},
        RefusalCase{"StyleIdFieldWithoutTerminator", InStyles,
                    [](xlsExcel& w) {
                        return w.xlsAddStyle(StyleWithId(w, kLongId.c_str()), "");
                    },
                    "ID stile '" + kLongId + "' troppo lungo in xlsAddStyle()\n", true, 0},
        // xlsAddSheet
        RefusalCase{"SheetNameTwice", InSheet,
                    [](xlsExcel& w) { return w.xlsAddSheet("Dati2"); },
                    "Nome Sheet 'Dati2' duplicato in xlsAddSheet().\n", true, 1},
        RefusalCase{"SheetNameTwiceAfterCells", InCells,
                    [](xlsExcel& w) { return w.xlsAddSheet("Dati2", w.DefaultSheet); },
                    "Nome Sheet 'Dati2' duplicato in xlsAddSheet().\n", true, 2},
        RefusalCase{"SheetDefaultNameTwice",
                    [](xlsExcel& w) { ASSERT_EQ(-1, w.xlsAddSheet("")); },
                    [](xlsExcel& w) { return w.xlsAddSheet(""); },
                    "Nome Sheet 'NoName' duplicato in xlsAddSheet().\n", true, 1},
        RefusalCase{"SheetNamesEqualOnceCut",
                    [](xlsExcel& w) { ASSERT_EQ(-1, w.xlsAddSheet(std::string(31, 'a') + "x")); },
                    [](xlsExcel& w) { return w.xlsAddSheet(std::string(31, 'a') + "y"); },
                    "Nome Sheet '" + std::string(31, 'a') + "' duplicato in xlsAddSheet().\n",
                    true, 1},
        // xlsColumn: the index is checked first, then the state, then the style
        RefusalCase{"ColumnZero", InSheet,
                    [](xlsExcel& w) { return w.xlsColumn(0, 10, ""); },
                    "Numero di colonna errato in xlsColumn()\n", true, 1},
        RefusalCase{"Column257", InSheet,
                    [](xlsExcel& w) { return w.xlsColumn(257, 10, ""); },
                    "Numero di colonna errato in xlsColumn()\n", true, 1},
        RefusalCase{"ColumnZeroBeforeSheet", InStyles,
                    [](xlsExcel& w) { return w.xlsColumn(0, 10, "nessuno"); },
                    "Numero di colonna errato in xlsColumn()\n", true, 0},
        RefusalCase{"ColumnBeforeSheet", InStyles,
                    [](xlsExcel& w) { return w.xlsColumn(1, 10, ""); },
                    "Non si puo' aggiungere una definizione Colonna a questo punto\n", true, 0},
        RefusalCase{"ColumnAfterCells", InCells,
                    [](xlsExcel& w) { return w.xlsColumn(1, 10, "nessuno"); },
                    "Non si puo' aggiungere una definizione Colonna a questo punto\n", true, 2},
        RefusalCase{"ColumnUnknownStyle", InSheet,
                    [](xlsExcel& w) { return w.xlsColumn(1, 10, "nessuno"); },
                    "ID stile 'nessuno' errato o mancante.\n", true, 1},
        // xlsNewLine
        RefusalCase{"NewLineBeforeSheet", InStyles,
                    [](xlsExcel& w) { return w.xlsNewLine(0, 0, "nessuno"); },
                    "Non si puo' saltare una linea a questo punto.\n", true, 0},
        RefusalCase{"NewLineUnknownStyle", InSheet,
                    [](xlsExcel& w) { return w.xlsNewLine(0, 0, "nessuno"); },
                    "ID stile 'nessuno' errato o mancante in xlsNewLine().\n", false, 1},
        RefusalCase{"NewLineUnknownStyleWithRowOpen", InRowOpen,
                    [](xlsExcel& w) { return w.xlsNewLine(3, 0, "Txt"); },
                    "ID stile 'Txt' errato o mancante in xlsNewLine().\n", false, 2},
        // xlsWriteCell
        RefusalCase{"CellBeforeSheet", InStyles,
                    [](xlsExcel& w) { return w.xlsWriteCell("x", 'S', "nessuno", "", 0, 0, 0); },
                    "Non si puo' scrivere una cella a questo punto\n", true, 0},
        RefusalCase{"TextCellBeforeSheet", InStyles,
                    [](xlsExcel& w) { return w.xlsWriteText("x", 1, 'S'); },
                    "Non si puo' scrivere una cella a questo punto\n", true, 0},
        RefusalCase{"CellUnknownStyleInNewSheet", InSheet,
                    [](xlsExcel& w) { return w.xlsWriteCell("x", 'S', "nessuno", "", 0, 0, 0); },
                    "ID stile 'nessuno' errato o mancante in xlsWriteCell().\n", true, 1},
        RefusalCase{"CellUnknownStyle", InRowOpen,
                    [](xlsExcel& w) { return w.xlsWriteCell("x", 'S', "bold", "", 0, 0, 0); },
                    "ID stile 'bold' errato o mancante in xlsWriteCell().\n", true, 2},
        // Declarations beyond any grid
        RefusalCase{"ColumnCountZero", InStyles, [](xlsExcel& w) { return w.xlsColumnCount(0); },
                    "Numero di colonne errato in xlsColumnCount(): al massimo 16384\n", true, 0},
        RefusalCase{"ColumnCount16385", InSheet,
                    [](xlsExcel& w) { return w.xlsColumnCount(16385); },
                    "Numero di colonne errato in xlsColumnCount(): al massimo 16384\n", true, 1},
        // xlsFreezeRows and xlsAutoFilter: the arguments first, then the state
        RefusalCase{"FreezeNegativeRows", InSheet,
                    [](xlsExcel& w) { return w.xlsFreezeRows(-1); },
                    "Numero di righe errato in xlsFreezeRows()\n", true, 1},
        RefusalCase{"FreezeNegativeRowsBeforeSheet", InStyles,
                    [](xlsExcel& w) { return w.xlsFreezeRows(-3); },
                    "Numero di righe errato in xlsFreezeRows()\n", true, 0},
        RefusalCase{"FreezeBeforeSheet", InStyles,
                    [](xlsExcel& w) { return w.xlsFreezeRows(3); },
                    "Non si possono bloccare righe a questo punto\n", true, 0},
        RefusalCase{"FilterRowZero", InCells,
                    [](xlsExcel& w) { return w.xlsAutoFilter(0, 1, 5, 2); },
                    "Area del filtro errata in xlsAutoFilter()\n", true, 2},
        RefusalCase{"FilterColumnZero", InSheet,
                    [](xlsExcel& w) { return w.xlsAutoFilter(1, 0, 5, 2); },
                    "Area del filtro errata in xlsAutoFilter()\n", true, 1},
        RefusalCase{"FilterRowsReversed", InSheet,
                    [](xlsExcel& w) { return w.xlsAutoFilter(5, 1, 4, 2); },
                    "Area del filtro errata in xlsAutoFilter()\n", true, 1},
        RefusalCase{"FilterColumnsReversed", InSheet,
                    [](xlsExcel& w) { return w.xlsAutoFilter(3, 3, 4, 2); },
                    "Area del filtro errata in xlsAutoFilter()\n", true, 1},
        RefusalCase{"FilterPastColumn256", InCells,
                    [](xlsExcel& w) { return w.xlsAutoFilter(3, 1, 4, 257); },
                    "Area del filtro errata in xlsAutoFilter()\n", true, 2},
        RefusalCase{"FilterBeforeSheet", InStyles,
                    [](xlsExcel& w) { return w.xlsAutoFilter(3, 1, 4, 2); },
                    "Non si puo' aggiungere un filtro a questo punto\n", true, 0},
        // xlsClose
        RefusalCase{"CloseBeforeSheet", InStyles, [](xlsExcel& w) { return w.xlsClose(); },
                    "Non si puo' chiudere a questo punto.\n", false, 0},
        RefusalCase{"CloseWithoutCells", InSheet, [](xlsExcel& w) { return w.xlsClose(); },
                    "Non si puo' chiudere a questo punto.\n", false, 1}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A refused xlsNewLine has already moved the row and column; a refused xlsAddSheet or
// xlsWriteCell has moved nothing.
TEST(RefusalCounters, WhatARefusedCallHasMoved) {
    const std::string path = TempFilePath("counters.xml");
    StderrCapture quiet;
    {
        xlsExcel writer(path, "", "");
        ASSERT_EQ(-1, writer.xlsAddSheet("Dati"));
        ASSERT_EQ(-1, writer.xlsWriteCell("a", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, writer.xlsWriteCell("b", 'S', "", "", 0, 0, 0));
        EXPECT_EQ("C1", writer.xlsGetPosition());
        EXPECT_EQ(0, writer.xlsWriteCell("c", 'S', "nessuno", "", 5, 0, 0));
        EXPECT_EQ("C1", writer.xlsGetPosition());
        EXPECT_EQ(0, writer.xlsAddSheet("Dati"));
        EXPECT_EQ("C1", writer.xlsGetPosition());
        EXPECT_EQ(0, writer.xlsNewLine(2, 0, "nessuno"));
        EXPECT_EQ("A4", writer.xlsGetPosition());
        // With the error pending the counters keep moving.
        EXPECT_EQ(-1, writer.xlsWriteCell("d", 'S', "", "", 3, 0, 0));
        EXPECT_EQ("E4", writer.xlsGetPosition());
    }
}

}  // namespace
